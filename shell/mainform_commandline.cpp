// The command line of a start and the commands a later start hands to the running copy.
#include "shell/mainform.h"

#include "shell/command_line.h"
#include "shell/optionsform.h"
#include "shell/quickawayform.h"
#include "utility/zk_window.h"

namespace {

// The text the quick away dialog was left with.
QString GetQuickAwayText(const TQuickAwayForm& dialog)
{
    return dialog.ComboBoxRecentAways->currentText();
}

// The main window's side of the command-line rules.
class MainFormCommands : public CommandLineActions
{
public:
    explicit MainFormCommands(TMainForm& form) : form_(form) {}
    void StartHostWatch() override { form_.StartHostWatch(); }
    void EmbedInHost(WId host) override { ZK_EmbedWindowInParent(&form_, host); }
    void RequestRelayout() override { form_.RequestRelayout(); }
    void CheckForUpdates(const QString& options) override { form_.CheckForUpdates(options); }
    int AskAwayText(QString& text) override
    {
        const int result = QuickAwayForm->AskAwayText();
        text = GetQuickAwayText(*QuickAwayForm);
        return result;
    }
    void ExitProgram() override { form_.ExitProgram(); }
    void PrepareBooks() override { form_.books.PrepareBooks(); }
    void RefreshImages() override
    {
        // The screen that follows at once waits for the lists; the later start need not.
        form_.SetUpDefaultImageList();
        form_.StartImageRescan(true, true);
    }
    void SetAwayOverride(bool on) override { OptionsForm->acCheckGroupBoxCustomOveride->setChecked(on); }
    void AdvanceNow() override { form_.AdvanceNow(); }

private:
    TMainForm& form_;
};

} // namespace

bool TMainForm::ParseCommandLine(bool firstPass)
{
    CommandLineFields fields{previewMode,   windowedMode, screensaverMode, configureMode,    wakeOnInput,
                             embeddingHost, watchedHost,  awayText,        exitWithoutSaving};
    MainFormCommands commands(*this);
    ParseCommandLineArguments(commandLine, firstPass, programExt, fields, commands);
    return true;
}

void TMainForm::OneInstanceInstanceStarted(const QStringList& arguments)
{
    DebugLog("Second start: " + arguments.join(' '));
    MainFormCommands commands(*this);
    ApplySecondStartCommands(arguments, awayText, quotesChanged, imagesChanged, commands);
}
