// Small option controls of our own: a check group box, a captioned number edit, combo box and
// line edit, a memo with line access, a radio group and a font sample label. Captions are plain
// text. Each control's object name is its component name, so the settings can find it.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStringList>
#include <QWidget>
#include <vector>

#include "platform/controls/font_spec.h"

class QButtonGroup;
class QRadioButton;

// A label that never interprets its text as rich text.
QLabel* MakePlainLabel(const QString& text, QWidget* parent);

// A group box with a check box in its caption; the controls inside it are enabled only while it
// is checked.
class CheckGroupBox : public QGroupBox
{
public:
    CheckGroupBox(const QString& name, const QString& caption, QWidget* parent = nullptr);
};

// A caption followed by a spin box from 0 to a maximum. The spin box takes the mouse wheel only
// while it has the focus (so does the combo box below).
class NumberEdit : public QWidget
{
public:
    NumberEdit(const QString& name, const QString& caption, int maximum, QWidget* parent = nullptr);
    int value() const { return spin->value(); }
    void setValue(int value) { spin->setValue(value); }
    int maximum() const { return spin->maximum(); }
    QString caption() const { return label->text(); }

    QLabel* label;
    QSpinBox* spin;
};

// A caption above a drop-down list.
class LabeledComboBox : public QWidget
{
public:
    LabeledComboBox(const QString& name, const QString& caption, const QStringList& items, QWidget* parent = nullptr);
    int currentIndex() const { return combo->currentIndex(); }
    // An index outside the items leaves no item chosen (-1).
    void setCurrentIndex(int index);
    QString caption() const { return label->text(); }

    QLabel* label;
    QComboBox* combo;
};

// A caption beside a one-line edit.
class LabeledEdit : public QWidget
{
public:
    LabeledEdit(const QString& name, const QString& caption, QWidget* parent = nullptr);
    QString text() const { return edit->text(); }
    void setText(const QString& text) { edit->setText(text); }
    QString caption() const { return label->text(); }

    QLabel* label;
    QLineEdit* edit;
};

// A plain-text memo seen as a list of lines. A final line break does not make an extra line,
// and the text of the lines ends every line with CR LF, as the settings store them.
class MemoEdit : public QPlainTextEdit
{
public:
    explicit MemoEdit(const QString& name, QWidget* parent = nullptr);
    QStringList lines() const;
    void setLines(const QStringList& lines);
    // Every line followed by CR LF; empty for no lines.
    QString linesText() const;
    // Splits at CR LF, LF or CR; a break at the very end adds no line.
    void setLinesText(const QString& text);
    // The lines that setLinesText makes of a text.
    static QStringList SplitLines(const QString& text);
    void appendLine(const QString& line);
};

// Radio buttons in a group box; the index of the checked one, -1 for none.
class RadioGroup : public QGroupBox
{
public:
    RadioGroup(const QString& name, const QString& caption, const QStringList& items, QWidget* parent = nullptr);
    int currentIndex() const;
    void setCurrentIndex(int index);
    QRadioButton* button(int index) const { return buttons[static_cast<size_t>(index)]; }
    int count() const { return static_cast<int>(buttons.size()); }

private:
    QButtonGroup* group;
    std::vector<QRadioButton*> buttons;
};

// A label that shows its sample text in a stored font, colour included.
class FontSampleLabel : public QLabel
{
public:
    FontSampleLabel(const QString& name, const QString& sample, QWidget* parent = nullptr);
    const FontSpec& fontSpec() const { return spec; }
    void setFontSpec(const FontSpec& font);

private:
    FontSpec spec;
};

// Conversions between the stored font record and Qt. The colour is 0x00BBGGRR; a system colour
// (high byte set) reads as the palette's text colour.
QFont ToQFont(const FontSpec& font);
QColor ColorRefToQColor(std::int32_t colorRef);
std::int32_t QColorToColorRef(const QColor& color);
// Name, point size and style from a QFont; charset, colour, orientation and pitch kept from `base`.
FontSpec FontSpecFromQFont(const QFont& font, const FontSpec& base);
