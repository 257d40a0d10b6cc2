/*
 * Builds the option widgets, each named from a given name, with inner widgets named by suffixes
 * such as "_spin", "_combo" and "_edit". MemoEdit moves between the editor's text and a list of
 * lines, where a final break adds no line and stored text ends every line with CR LF. The free
 * functions convert a FontSpec and its 0x00BBGGRR colour to and from QFont and QColor.
 */
#include "platform/controls/app_controls.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPalette>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// Number and list controls on a scrolled page take the wheel only while they have the focus;
// otherwise the wheel scrolls the page, so scrolling past a control never changes a setting.
template <class Control>
class FocusWheel : public Control
{
public:
    explicit FocusWheel(QWidget* parent) : Control(parent)
    {
        this->setFocusPolicy(Qt::StrongFocus); // the wheel does not give the focus either
    }

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        if (!this->hasFocus()) {
            event->ignore(); // on to the page
            return;
        }
        Control::wheelEvent(event);
    }
};

} // namespace

QLabel* MakePlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

CheckGroupBox::CheckGroupBox(const QString& name, const QString& caption, QWidget* parent) : QGroupBox(caption, parent)
{
    setObjectName(name);
    setCheckable(true); // Qt disables the children while the box is unchecked
    setChecked(true);
}

NumberEdit::NumberEdit(const QString& name, const QString& caption, int maximum, QWidget* parent)
    : QWidget(parent), label(MakePlainLabel(caption, this)), spin(new FocusWheel<QSpinBox>(this))
{
    setObjectName(name);
    // The suffix keeps the inner spin box's name distinct from the widget's own.
    spin->setObjectName(name + "_spin");
    spin->setRange(0, maximum);
    spin->setMinimumWidth(70);
    label->setWordWrap(true);
    label->setBuddy(spin);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Stretch 1 gives the label the spare width, so the spin box sits at the right and a long
    // caption wraps.
    layout->addWidget(label, 1);
    layout->addWidget(spin);
}

LabeledComboBox::LabeledComboBox(const QString& name, const QString& caption, const QStringList& items, QWidget* parent)
    : QWidget(parent), label(MakePlainLabel(caption, this)), combo(new FocusWheel<QComboBox>(this))
{
    setObjectName(name);
    combo->setObjectName(name + "_combo");
    combo->addItems(items);
    label->setBuddy(combo);
    // An empty caption hides the label, so no blank row sits above the list.
    label->setVisible(!caption.isEmpty());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(label);
    layout->addWidget(combo);
}

void LabeledComboBox::setCurrentIndex(int index)
{
    // With three items, index 5 or -2 becomes -1 and leaves no item chosen.
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

LabeledEdit::LabeledEdit(const QString& name, const QString& caption, QWidget* parent)
    : QWidget(parent), label(MakePlainLabel(caption, this)), edit(new QLineEdit(this))
{
    setObjectName(name);
    edit->setObjectName(name + "_edit");
    label->setBuddy(edit);
    label->setVisible(!caption.isEmpty());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label);
    layout->addWidget(edit, 1);
}

MemoEdit::MemoEdit(const QString& name, QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(name);
    setLineWrapMode(QPlainTextEdit::NoWrap);
}

QStringList MemoEdit::lines() const
{
    const QString text = toPlainText();
    // Empty text is no lines rather than one empty line.
    if (text.isEmpty())
        return {};
    QStringList result = text.split(QLatin1Char('\n'));
    // "a\nb\n" splits to ["a","b",""]; dropping the trailing empty piece gives ["a","b"].
    if (result.last().isEmpty())
        result.removeLast();
    return result;
}

void MemoEdit::setLines(const QStringList& lines)
{
    QString text = lines.join(QLatin1Char('\n'));
    // ["a",""] joins to "a\n", which lines() would read back as ["a"]; the extra break makes
    // "a\n\n", which reads back as ["a",""].
    if (!lines.isEmpty() && lines.last().isEmpty())
        text += QLatin1Char('\n'); // keeps a final empty line a line of its own
    setPlainText(text);
}

QString MemoEdit::linesText() const
{
    QString text;
    for (const QString& line : lines())
        text += line + QStringLiteral("\r\n");
    return text;
}

void MemoEdit::setLinesText(const QString& text)
{
    setLines(SplitLines(text));
}

QStringList MemoEdit::SplitLines(const QString& text)
{
    QString normal = text;
    // CR LF is replaced before a lone CR; otherwise each CR LF would become two breaks and add an
    // empty line.
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList split;
    if (!normal.isEmpty()) {
        split = normal.split(QLatin1Char('\n'));
        // "x\r\n" becomes "x\n", which splits to ["x",""]; the trailing piece is dropped, giving
        // ["x"].
        if (normal.endsWith(QLatin1Char('\n')))
            split.removeLast();
    }
    return split;
}

void MemoEdit::appendLine(const QString& line)
{
    // The whole text is rebuilt through setLines, so a final empty line keeps its extra break.
    QStringList all = lines();
    all.append(line);
    setLines(all);
}

RadioGroup::RadioGroup(const QString& name, const QString& caption, const QStringList& items, QWidget* parent)
    : QGroupBox(caption, parent), group(new QButtonGroup(this))
{
    setObjectName(name);
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        // Each button's id is its position, so checkedId gives the index, or -1 when none is
        // checked.
        group->addButton(button, i);
        buttons.push_back(button);
        layout->addWidget(button);
    }
}

int RadioGroup::currentIndex() const
{
    return group->checkedId();
}

void RadioGroup::setCurrentIndex(int index)
{
    if (index >= 0 && index < count()) {
        buttons[static_cast<size_t>(index)]->setChecked(true);
        return;
    }
    // No button checked: an exclusive group refuses to uncheck its last button.
    group->setExclusive(false);
    for (QRadioButton* button : buttons)
        button->setChecked(false);
    group->setExclusive(true);
}

FontSampleLabel::FontSampleLabel(const QString& name, const QString& sample, QWidget* parent) : QLabel(parent)
{
    setObjectName(name);
    setTextFormat(Qt::PlainText);
    setText(sample);
    setAlignment(Qt::AlignCenter);
}

void FontSampleLabel::setFontSpec(const FontSpec& font)
{
    // The spec is kept as given, so fontSpec returns it unchanged even where the QFont cannot show
    // a field.
    spec = font;
    setFont(ToQFont(font));
    QPalette colours = palette();
    // The colour goes into the palette's WindowText, which a QLabel uses for its text.
    colours.setColor(QPalette::WindowText, ColorRefToQColor(font.color));
    setPalette(colours);
}

QFont ToQFont(const FontSpec& font)
{
    QFont result(QString::fromStdString(font.name));
    // Height 0 keeps Qt's default size; either sign is taken as a pixel size, so -12 and 12 both
    // give 12 pixels.
    if (font.height != 0)
        result.setPixelSize(font.height < 0 ? -font.height : font.height);
    result.setBold((font.style & FontSpec::Bold) != 0);
    result.setItalic((font.style & FontSpec::Italic) != 0);
    result.setUnderline((font.style & FontSpec::Underline) != 0);
    result.setStrikeOut((font.style & FontSpec::StrikeOut) != 0);
    result.setFixedPitch(font.pitch == FontSpec::Pitch::Fixed);
    return result;
}

QColor ColorRefToQColor(std::int32_t colorRef)
{
    const auto value = static_cast<std::uint32_t>(colorRef);
    // A set high byte marks a system colour, which cannot be decoded into RGB here.
    if (value & 0xFF000000u)
        return QPalette().color(QPalette::WindowText);
    // Red is in the low byte: 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

std::int32_t QColorToColorRef(const QColor& color)
{
    // The alpha channel is dropped, so the high byte stays 0 and reads back as RGB.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(color.red()) |
                                     (static_cast<std::uint32_t>(color.green()) << 8) |
                                     (static_cast<std::uint32_t>(color.blue()) << 16));
}

FontSpec FontSpecFromQFont(const QFont& font, const FontSpec& base)
{
    // Fields not set below keep their values from base.
    FontSpec result = base;
    result.name = font.family().toStdString();
    // A point size is rounded to the nearest whole point, so 10.5 becomes 11.
    if (font.pointSizeF() > 0)
        result.setSize(static_cast<int>(font.pointSizeF() + 0.5));
    else if (font.pixelSize() > 0)
        result.height = -font.pixelSize();
    // The style is rebuilt from these four flags alone, so any other bits in base's style are
    // dropped.
    result.style = (font.bold() ? FontSpec::Bold : 0u) | (font.italic() ? FontSpec::Italic : 0u) |
                   (font.underline() ? FontSpec::Underline : 0u) | (font.strikeOut() ? FontSpec::StrikeOut : 0u);
    return result;
}
