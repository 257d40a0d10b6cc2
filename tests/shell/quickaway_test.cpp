// The quick away dialog: the history's order rules and the dialog run against the options
// dialog's history memo.
#include <gtest/gtest.h>

#include <QTimer>

#include "shell/optionsform.h"
#include "shell/quickawayform.h"

TEST(QuickAwayHistory, PromoteRules)
{
    // Each case holds the history before, the text promoted, the history expected after and
    // whether PromoteAwayText should report a change.
    struct Case
    {
        QStringList history;
        QString text;
        QStringList after;
        bool changed;
    };
    const Case cases[] = {
        {{"Lunch", "Meeting"}, "Lunch", {"Lunch", "Meeting"}, false}, // already first
        {{"Lunch", "Meeting"}, "lunch", {"Lunch", "Meeting"}, false}, // first, other case
        {{"Lunch", "Meeting", "Gym"}, "MEETING", {"MEETING", "Lunch", "Gym"}, true},
        {{"Lunch"}, "Home", {"Home", "Lunch"}, true},
        {{"Lunch"}, "", {"", "Lunch"}, true}, // empty text too
        {{}, "First", {"First"}, true},
    };
    for (const Case& c : cases) {
        QStringList history = c.history;
        EXPECT_EQ(PromoteAwayText(history, c.text), c.changed) << c.text.toStdString();
        EXPECT_EQ(history, c.after) << c.text.toStdString();
    }
    QStringList many;
    for (int i = 0; i < 500; ++i)
        many << QString::number(i);
    PromoteAwayText(many, "new");
    // 500 entries plus "new" give 501, so nothing is dropped from the end.
    EXPECT_EQ(many.size(), 501); // no length limit
}

namespace {

// Runs AskAwayText, answering the modal dialog with `typed` and OK or Cancel.
int Ask(TQuickAwayForm& dialog, const QString& typed, bool ok, QStringList* offered = nullptr)
{
    // The zero-delay timer runs the answer inside the modal loop that AskAwayText starts; a direct
    // click would come before the dialog is shown.
    QTimer::singleShot(0, &dialog, [&] {
        if (offered) {
            offered->clear();
            // Read after AskAwayText has filled the choices, so this is what the person would be
            // offered.
            for (int i = 0; i < dialog.ComboBoxRecentAways->count(); ++i)
                *offered << dialog.ComboBoxRecentAways->itemText(i);
        }
        // A null text leaves the edit text as the dialog set it.
        if (!typed.isNull())
            dialog.ComboBoxRecentAways->setEditText(typed);
        (ok ? dialog.ButtonOk : dialog.BitBtn1)->click();
    });
    return dialog.AskAwayText();
}

} // namespace

TEST(QuickAwayDialog, OfferedHistoryAndResult)
{
    TOptionsForm options;
    // The dialog reads the memo through this global, which is cleared at the end so that no later
    // code reaches the destroyed local form.
    OptionsForm = &options;
    TQuickAwayForm dialog;
    EXPECT_EQ(dialog.windowTitle(), "Set Quick Away Message before launching Vistaloom");
    EXPECT_TRUE(dialog.ComboBoxRecentAways->isEditable());
    EXPECT_EQ(dialog.ComboBoxRecentAways->maxVisibleItems(), 10);
    options.MemoQuickAwayHistory->setLines({"Back soon", "At lunch"});

    QStringList offered;
    EXPECT_EQ(Ask(dialog, "Gone fishing", false, &offered), 2);
    EXPECT_EQ(offered, (QStringList{"Back soon", "At lunch"}));
    EXPECT_EQ(options.MemoQuickAwayHistory->lines(), (QStringList{"Back soon", "At lunch"})); // Cancel

    // "AT LUNCH" matches "At lunch" ignoring case, so it moves to the front in the new spelling.
    EXPECT_EQ(Ask(dialog, "AT LUNCH", true), 1);
    EXPECT_EQ(options.MemoQuickAwayHistory->lines(), (QStringList{"AT LUNCH", "Back soon"}));
    EXPECT_EQ(dialog.ComboBoxRecentAways->currentText(), "AT LUNCH");

    // The typed text stays when the choices are filled again.
    EXPECT_EQ(Ask(dialog, QString(), true, &offered), 1);
    EXPECT_EQ(offered, (QStringList{"AT LUNCH", "Back soon"}));
    EXPECT_EQ(dialog.ComboBoxRecentAways->currentText(), "AT LUNCH");
    EXPECT_EQ(options.MemoQuickAwayHistory->lines(), (QStringList{"AT LUNCH", "Back soon"}));
    OptionsForm = nullptr;
}
