// The quick away dialog: asks for the away message, offering the history of earlier ones
// (the options dialog's MemoQuickAwayHistory, most recent first).
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

class TQuickAwayForm : public QDialog
{
public:
    explicit TQuickAwayForm(QWidget* owner = nullptr);

    // Fills the choices from the history, runs the dialog and, on OK, puts the text at the top of
    // the history. Returns 1 for OK and 2 for Cancel; the caller reads ComboBoxRecentAways' text.
    int AskAwayText();

    QLabel* LabelChoose;
    QComboBox* ComboBoxRecentAways;
    QPushButton* ButtonOk;
    QPushButton* BitBtn1;
};

// Puts `text` at the top of `history` unless it is already the first line (compared without
// regard to case); a later equal line is removed. Returns whether the history changed.
bool PromoteAwayText(QStringList& history, const QString& text);

// The program's one quick away dialog.
extern TQuickAwayForm* QuickAwayForm;
