// The command-line passes and a later start's commands, as tables, without windows.
#include "shell/command_line.h"

#include <gtest/gtest.h>

namespace {

// Each override appends one word to calls, so a case checks which actions ran and in what order as
// a plain string list. AskAwayText copies dialogText into the caller's text and returns
// dialogResult, which lets a case pick both what is typed and how the dialog closes.
struct Recorder : CommandLineActions
{
    QStringList calls;
    int dialogResult = 1;
    QString dialogText;
    void StartHostWatch() override { calls << "watch"; }
    void EmbedInHost(WId host) override { calls << QString("embed %1").arg(host); }
    void RequestRelayout() override { calls << "relayout"; }
    void CheckForUpdates(const QString& options) override { calls << "update " + options; }
    int AskAwayText(QString& text) override
    {
        calls << "ask";
        text = dialogText;
        return dialogResult;
    }
    void ExitProgram() override { calls << "exit"; }
    void PrepareBooks() override { calls << "books"; }
    void RefreshImages() override { calls << "images"; }
    void SetAwayOverride(bool on) override { calls << (on ? "override on" : "override off"); }
    void AdvanceNow() override { calls << "advance"; }
};

// The tests read these members after parsing through the CommandLineFields from Fields(), so those
// fields are expected to write through to the members here.
struct State
{
    // Only wakeOnInput starts true, so a run that sets no mode reads back as "i".
    bool previewMode = false, windowedMode = false, screensaverMode = false, configureMode = false;
    bool wakeOnInput = true, exitWithoutSaving = false;
    WId embeddingHost = 0, watchedHost = 0;
    QString awayText;
    CommandLineFields Fields()
    {
        return {previewMode,   windowedMode, screensaverMode, configureMode,    wakeOnInput,
                embeddingHost, watchedHost,  awayText,        exitWithoutSaving};
    }
    // p preview, w windowed, s screensaver, c configure, i wake on input
    QString Modes() const
    {
        // For example, windowed and configure with wake on input read "wci", and preview alone
        // after wake on input was cleared reads "p".
        QString m;
        m += previewMode ? "p" : "";
        m += windowedMode ? "w" : "";
        m += screensaverMode ? "s" : "";
        m += configureMode ? "c" : "";
        m += wakeOnInput ? "i" : "";
        return m;
    }
};

// One row of the first-pass table: the arguments, the extension handed to the parser, the expected
// mode letters, both expected window handles, and the actions expected in order.
struct FirstPassCase
{
    QStringList arguments;
    QString ext;
    QString modes;
    WId embedding, watched;
    QStringList calls;
};

} // namespace

TEST(CommandLine, FirstPassTable)
{
    // With no arguments the extension decides: "scr" in any case gives windowed configure,
    // anything else only "i". "/p 4321" embeds 4321, watches it, asks for a relayout and clears
    // wake on input, while "/p" without a valid handle keeps "pi". "/s" after "/p" wins. A handle
    // after "/c" is watched only if it parses as positive.
    const std::vector<FirstPassCase> cases = {
        {{}, "scr", "wci", 0, 0, {}},
        {{}, "SCR", "wci", 0, 0, {}},
        {{}, "exe", "i", 0, 0, {}},
        {{}, "", "i", 0, 0, {}},
        {{"/s"}, "scr", "si", 0, 0, {}},
        {{"-S"}, "exe", "si", 0, 0, {}},
        {{"/s", "/window"}, "exe", "ws", 0, 0, {}},
        {{"/window"}, "exe", "w", 0, 0, {}},
        {{"/c"}, "exe", "wci", 0, 0, {}},
        {{"c"}, "exe", "wci", 0, 0, {}},
        {{"/c", "1234"}, "exe", "wci", 0, 1234, {"watch"}},
        {{"/c", "-5"}, "exe", "wci", 0, 0, {}},
        {{"/c:1234", "/update"}, "exe", "wci", 0, 1234, {"watch", "update -show"}},
        {{"-C:0x10"}, "exe", "wci", 0, 16, {"watch"}},
        {{"/c:"}, "exe", "wci", 0, 0, {}},
        {{"/c", "word"}, "exe", "wci", 0, 0, {}},
        {{"/update"}, "exe", "wci", 0, 0, {"update -show"}},
        {{"/p", "4321"}, "exe", "p", 4321, 4321, {"embed 4321", "watch", "relayout"}},
        {{"/L", "0x1a"}, "exe", "p", 26, 26, {"embed 26", "watch", "relayout"}},
        {{"/p", "word"}, "exe", "pi", 0, 0, {}},
        {{"/p"}, "exe", "pi", 0, 0, {}},
        {{"/p", "/s"}, "exe", "si", 0, 0, {}},
        {{"/a"}, "exe", "i", 0, 0, {}},
        {{"/unknown", "/hsplit", "3"}, "exe", "i", 0, 0, {}},
    };
    for (const FirstPassCase& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString() + " ext " + c.ext.toStdString());
        State state;
        Recorder actions;
        CommandLineFields fields = state.Fields();
        // true selects the first pass, which sets modes and handles.
        ParseCommandLineArguments(c.arguments, true, c.ext, fields, actions);
        EXPECT_EQ(state.Modes(), c.modes);
        EXPECT_EQ(state.embeddingHost, c.embedding);
        EXPECT_EQ(state.watchedHost, c.watched);
        EXPECT_EQ(actions.calls, c.calls);
    }
}

TEST(CommandLine, SecondPassAwayText)
{
    struct Case
    {
        QStringList arguments;
        int dialogResult;
        QString dialogText;
        QString awayText;
        bool exitWithoutSaving;
        QStringList calls;
    };
    // A dialog result of 2, or an empty typed text, leaves the away text empty, sets
    // exitWithoutSaving and calls exit. An argument starting with a dash after "/away" is not
    // taken as the text, so the dialog is asked.
    const std::vector<Case> cases = {
        {{"/away", "Back at Three"}, 1, "", "Back at Three", false, {}},
        {{"/AWAY", "Lunch"}, 1, "", "Lunch", false, {}},
        {{"/away"}, 1, "typed", "typed", false, {"ask"}},
        {{"/away"}, 2, "typed", "", true, {"ask", "exit"}},
        {{"/away"}, 1, "", "", true, {"ask", "exit"}},
        {{"/away", "-x"}, 1, "typed", "typed", false, {"ask"}},
        {{"/hsplit", "3", "/vsplit", "2"}, 1, "", "", false, {}},
        {{"/s", "/window"}, 1, "", "", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        State state;
        Recorder actions;
        actions.dialogResult = c.dialogResult;
        actions.dialogText = c.dialogText;
        CommandLineFields fields = state.Fields();
        // false selects the second pass, which only reads the away text.
        ParseCommandLineArguments(c.arguments, false, "exe", fields, actions);
        EXPECT_EQ(state.awayText, c.awayText);
        EXPECT_EQ(state.exitWithoutSaving, c.exitWithoutSaving);
        EXPECT_EQ(actions.calls, c.calls);
        EXPECT_EQ(state.Modes(), "i"); // the second pass never changes the mode
    }
}

TEST(CommandLine, SecondStartCommands)
{
    struct Case
    {
        QStringList arguments;
        QString awayBefore;
        int dialogResult;
        QString dialogText;
        QString awayAfter;
        QStringList calls;
    };
    // Any argument, even an unknown one, ends with advance; no arguments call nothing. The dialog
    // is asked only when the away text is empty, and here a dashed word after "/away" is taken as
    // the text. "/awayoff" also clears the text.
    const std::vector<Case> cases = {
        {{}, "kept", 1, "", "kept", {}},
        {{"/refresh", "/awayclear"}, "old", 1, "", "", {"books", "images", "advance"}},
        {{"/REFRESHQUOTES"}, "", 1, "", "", {"books", "advance"}},
        {{"/refreshimages"}, "", 1, "", "", {"images", "advance"}},
        {{"/away", "hello"}, "", 1, "", "hello", {"advance"}},
        {{"/away", "-dash"}, "", 1, "", "-dash", {"advance"}},
        {{"/away"}, "set", 1, "typed", "set", {"advance"}},
        {{"/away"}, "", 1, "typed", "typed", {"ask", "advance"}},
        {{"/away"}, "", 2, "typed", "", {"ask", "advance"}},
        {{"/away", ""}, "", 1, "typed", "typed", {"ask", "advance"}},
        {{"/away", "/awayon"}, "x", 1, "", "x", {"override on", "advance"}},
        {{"/awayoff"}, "x", 1, "", "", {"override off", "advance"}},
        {{"/nothing"}, "x", 1, "", "x", {"advance"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        Recorder actions;
        actions.dialogResult = c.dialogResult;
        actions.dialogText = c.dialogText;
        QString away = c.awayBefore;
        // Both flags start true; the function is expected to set each to false exactly when it
        // calls books or images, as the last two checks require.
        bool quotesChanged = true, imagesChanged = true;
        ApplySecondStartCommands(c.arguments, away, quotesChanged, imagesChanged, actions);
        EXPECT_EQ(away, c.awayAfter);
        EXPECT_EQ(actions.calls, c.calls);
        EXPECT_EQ(quotesChanged, !c.calls.contains("books"));
        EXPECT_EQ(imagesChanged, !c.calls.contains("images"));
    }
}

TEST(CommandLine, WindowHandles)
{
    // Decimal and 0x hexadecimal parse; trailing letters, an empty string and a negative number
    // all give 0.
    EXPECT_EQ(ParseWindowHandle("1234"), WId(1234));
    EXPECT_EQ(ParseWindowHandle("0x2A"), WId(42));
    EXPECT_EQ(ParseWindowHandle("12ab"), WId(0));
    EXPECT_EQ(ParseWindowHandle(""), WId(0));
    EXPECT_EQ(ParseWindowHandle("-5"), WId(0));
}
