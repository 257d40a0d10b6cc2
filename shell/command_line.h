// The two passes over the program's command line and the commands a later start hands to the
// running copy. The rules live here, apart from the windows, so that they can be read and tested
// as a table; the main window supplies the fields and the actions.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

// The main window's fields that the passes set.
struct CommandLineFields
{
    bool& previewMode;
    bool& windowedMode;
    bool& screensaverMode;
    bool& configureMode;
    bool& wakeOnInput;
    WId& embeddingHost;
    WId& watchedHost;
    QString& awayText;
    bool& exitWithoutSaving;
};

// What a pass or a later start's command does besides setting fields.
class CommandLineActions
{
public:
    virtual ~CommandLineActions() = default;
    virtual void StartHostWatch() = 0;
    // The main window becomes a child of the host and fills its client area.
    virtual void EmbedInHost(WId host) = 0;
    virtual void RequestRelayout() = 0;
    virtual void CheckForUpdates(const QString& options) = 0;
    // Runs the quick away dialog: its modal result (2 for Cancel) and the text of its combo box.
    virtual int AskAwayText(QString& text) = 0;
    virtual void ExitProgram() = 0;
    // Commands of a later start.
    virtual void PrepareBooks() = 0;
    virtual void RefreshImages() = 0; // the image list rebuilt, then the books' images scanned
    virtual void SetAwayOverride(bool on) = 0;
    virtual void AdvanceNow() = 0;
};

constexpr int kModalCancel = 2;

// An X11 window id in decimal or 0x-hexadecimal; 0 when the text is no number (0 means none).
WId ParseWindowHandle(const QString& text);

// One pass over the arguments (without the program path). programExt is the program file's
// extension without its point.
void ParseCommandLineArguments(const QStringList& arguments, bool firstPass, const QString& programExt,
                               CommandLineFields& fields, CommandLineActions& actions);

// The running copy's handling of a later start's arguments; quotesChanged and imagesChanged are
// cleared by the refresh commands.
void ApplySecondStartCommands(const QStringList& arguments, QString& awayText, bool& quotesChanged, bool& imagesChanged,
                              CommandLineActions& actions);
