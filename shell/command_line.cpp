/*
 * Reads command-line switches in two passes, plus the commands a later start sends, writing to
 * main-window fields held by reference and acting through CommandLineActions. The first pass
 * chooses the mode: configure, screensaver, preview embedded in a host window, or windowed, and
 * may start watching a host. The second pass consumes split counts and settles the away text,
 * which can open a dialog and end the program. ApplySecondStartCommands runs each recognised
 * command in argument order and, when there are any arguments, finishes with AdvanceNow.
 */
#include "shell/command_line.h"

namespace {

void SetConfigureMode(CommandLineFields& f)
{
    f.previewMode = false;
    f.windowedMode = true;
    f.screensaverMode = false;
    f.configureMode = true;
}

bool IsValue(const QString& next)
{
    // A following argument that starts with a switch sign is not a value, so in "/c /s" the /c
    // gets none.
    return !next.isEmpty() && !next.startsWith('-') && !next.startsWith('/');
}

// Asks for the away text; false when the dialog was cancelled or left empty.
bool AskAway(CommandLineActions& actions, QString& text)
{
    const int result = actions.AskAwayText(text);
    // Both a Cancel and an empty text count as no answer.
    return result != kModalCancel && !text.isEmpty();
}

} // namespace

WId ParseWindowHandle(const QString& text)
{
    bool ok = false;
    const QString trimmed = text.trimmed();
    qulonglong value = 0;
    // "0x1A" gives 26 and " 42 " gives 42 after trimming; "abc" or a bare "0x" fails to convert
    // and gives 0.
    if (trimmed.startsWith("0x", Qt::CaseInsensitive))
        value = trimmed.mid(2).toULongLong(&ok, 16);
    else
        value = trimmed.toULongLong(&ok, 10);
    return ok ? WId(value) : 0;
}

void ParseCommandLineArguments(const QStringList& arguments, bool firstPass, const QString& programExt,
                               CommandLineFields& f, CommandLineActions& actions)
{
    // The extension is compared in lower case, so "SCR" also starts configure mode.
    if (firstPass && arguments.isEmpty() && programExt.toLower() == "scr")
        SetConfigureMode(f);

    for (int i = 0; i < arguments.size(); ++i) {
        // Switches match in any case, while next keeps its case, which matters for the away text.
        QString arg = arguments[i].toLower();
        QString next = i + 1 < arguments.size() ? arguments[i + 1] : QString();
        bool colonForm = false;
        // For "/C:1234", arg becomes "/c" and the value is "1234", taken from the original
        // argument; "/c:" alone leaves an empty value.
        if (arg.size() > 2 && (arg[0] == '/' || arg[0] == '-') && arg[1] == 'c' && arg[2] == ':') {
            next = arguments[i].mid(3);
            arg = arg.left(2);
            colonForm = true;
        }
        const bool hasValue = IsValue(next);
        // A switch that takes a value consumes the following argument, except in the colon form.
        auto consume = [&] {
            if (hasValue && !colonForm)
                ++i;
        };

        if (firstPass) {
            if (arg == "/c" || arg == "-c" || arg == "c") {
                SetConfigureMode(f);
                if (hasValue) {
                    consume();
                    // In configure mode the host is only watched, never embedded into.
                    f.embeddingHost = 0;
                    f.watchedHost = ParseWindowHandle(next);
                    if (f.watchedHost != 0)
                        actions.StartHostWatch();
                }
            } else if (arg == "/update") {
                SetConfigureMode(f);
                actions.CheckForUpdates("-show");
            } else if (arg == "/s" || arg == "-s") {
                f.previewMode = false;
                f.windowedMode = false;
                f.screensaverMode = true;
                f.wakeOnInput = true;
            } else if (arg == "/p" || arg == "-p" || arg == "/l" || arg == "-l") {
                f.previewMode = true;
                f.windowedMode = false;
                f.screensaverMode = false;
                if (hasValue) {
                    consume();
                    // Both handles are reset first, so an unparsable value leaves preview mode
                    // without a host.
                    f.embeddingHost = f.watchedHost = 0;
                    const WId host = ParseWindowHandle(next);
                    if (host != 0) {
                        f.embeddingHost = f.watchedHost = host;
                        actions.EmbedInHost(host);
                        actions.StartHostWatch();
                        f.wakeOnInput = false;
                        actions.RequestRelayout();
                    }
                }
            } else if (arg == "/window") {
                // No other mode flag is cleared, so after "/s /window" both windowedMode and
                // screensaverMode are true.
                f.windowedMode = true;
                f.wakeOnInput = false;
            }
            // "/a" and "-a" are recognised and do nothing; so does anything unknown.
        } else {
            if (arg == "/hsplit" || arg == "/vsplit") {
                // The grid always comes from the options; the count is only consumed.
                consume();
            } else if (arg == "/away") {
                if (hasValue) {
                    consume();
                    f.awayText = next;
                }
                // A text from the argument or an earlier pass keeps the dialog from opening; a
                // cancel sets exitWithoutSaving before ExitProgram.
                if (f.awayText.isEmpty()) {
                    QString text;
                    if (!AskAway(actions, text)) {
                        f.exitWithoutSaving = true;
                        actions.ExitProgram();
                    } else {
                        f.awayText = text;
                    }
                }
            }
        }
    }
}

void ApplySecondStartCommands(const QStringList& arguments, QString& awayText, bool& quotesChanged, bool& imagesChanged,
                              CommandLineActions& actions)
{
    if (arguments.isEmpty())
        return;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString p = arguments[i].toLower();
        // The tests are separate ifs, so "/refresh" runs both the quotes and the images refresh.
        if (p == "/refresh" || p == "/refreshquotes") {
            actions.PrepareBooks();
            quotesChanged = false;
        }
        if (p == "/refresh" || p == "/refreshimages") {
            actions.RefreshImages();
            imagesChanged = false;
        }
        if (p == "/away") {
            // Here a following entry that begins with "-" is taken as the text.
            if (i + 1 < arguments.size() && !arguments[i + 1].isEmpty() && !arguments[i + 1].startsWith('/')) {
                awayText = arguments[i + 1];
                ++i;
            } else if (awayText.isEmpty()) {
                QString text;
                if (AskAway(actions, text))
                    awayText = text;
            }
        }
        if (p == "/awayclear")
            awayText.clear();
        if (p == "/awayon")
            actions.SetAwayOverride(true);
        // Turning the override off also clears the text; turning it on keeps it.
        if (p == "/awayoff") {
            actions.SetAwayOverride(false);
            awayText.clear();
        }
    }
    // Runs once, after every argument has been handled.
    actions.AdvanceNow();
}
