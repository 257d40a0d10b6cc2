/*
 * Builds the quick away dialog in code and runs it against the away history kept in the options
 * dialog's memo. AskAwayText refills the combo's choices from that memo on each call and keeps the
 * text typed last time. After OK it moves the chosen text to the top of the memo through
 * PromoteAwayText and marks the settings as changed. With no options dialog, the combo has no
 * choices and no history is written.
 */
#include "shell/quickawayform.h"

#include <QCompleter>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "platform/controls/app_controls.h"
#include "shell/options_main_link.h"
#include "shell/optionsform.h"

TQuickAwayForm* QuickAwayForm = nullptr;

TQuickAwayForm::TQuickAwayForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("QuickAwayForm"));
    setWindowTitle(QStringLiteral("Set Quick Away Message before launching Vistaloom"));
    // CustomizeWindowHint with only the title hint leaves the title bar without close, minimise or
    // maximise buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    QFont design(QStringLiteral("Tahoma"));
    design.setPixelSize(11);
    setFont(design);

    LabelChoose = MakePlainLabel(QStringLiteral("Choose a recent/favorite away message or write something new:"), this);
    LabelChoose->setObjectName(QStringLiteral("LabelChoose"));
    ComboBoxRecentAways = new QComboBox(this);
    ComboBoxRecentAways->setObjectName(QStringLiteral("ComboBoxRecentAways"));
    ComboBoxRecentAways->setEditable(true);
    // With NoInsert, pressing Enter does not add the typed text as an item; the history changes
    // only through PromoteAwayText after OK.
    ComboBoxRecentAways->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxRecentAways->setMaxVisibleItems(10);
    // A typed text keeps its letter case: a history line that differs only in case must not
    // replace it when the edit is finished.
    ComboBoxRecentAways->completer()->setCaseSensitivity(Qt::CaseSensitive);
    LabelChoose->setBuddy(ComboBoxRecentAways);

    ButtonOk = new QPushButton(QStringLiteral("&OK"), this);
    ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
    ButtonOk->setDefault(true);
    BitBtn1 = new QPushButton(QStringLiteral("&Cancel"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn1);
    buttons->addWidget(ButtonOk);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LabelChoose);
    layout->addWidget(ComboBoxRecentAways);
    layout->addStretch(1);
    layout->addLayout(buttons);
    resize(415, 93);
}

// The match ignores case. With history ["Lunch", "away"] and text "AWAY", the old "away" is
// removed and "AWAY" goes first. With text "lunch" nothing changes, and "Lunch" keeps its
// spelling.
bool PromoteAwayText(QStringList& history, const QString& text)
{
    int found = -1;
    for (int i = 0; i < history.size(); ++i) {
        if (QString::compare(history[i], text, Qt::CaseInsensitive) == 0) {
            found = i;
            break;
        }
    }
    if (found == 0)
        return false;
    if (found > 0)
        history.removeAt(found);
    history.insert(0, text);
    return true;
}

int TQuickAwayForm::AskAwayText()
{
    MemoEdit* historyMemo = OptionsForm ? OptionsForm->MemoQuickAwayHistory : nullptr;
    // Refilling an editable combo would replace its text; the typed text stays as it was.
    const QString typed = ComboBoxRecentAways->currentText();
    ComboBoxRecentAways->clear();
    if (historyMemo)
        ComboBoxRecentAways->addItems(historyMemo->lines());
    // Index -1 leaves no history item selected, so the restored typed text shows as it was.
    ComboBoxRecentAways->setCurrentIndex(-1);
    ComboBoxRecentAways->setEditText(typed);

    // Every way out other than OK, including Esc, counts as Cancel.
    const int result = exec() == QDialog::Accepted ? 1 : 2;
    if (result == 1 && historyMemo) {
        QStringList history = historyMemo->lines();
        if (PromoteAwayText(history, ComboBoxRecentAways->currentText())) {
            historyMemo->setLines(history);
            MainMarkSettingsDirty(); // saved when the main window closes
        }
    }
    return result;
}
