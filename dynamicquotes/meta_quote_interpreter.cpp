/*
 * Turns a quote text into what a cell shows: placeholders such as %appdir% are filled in, and a
 * text that then begins with "$$$" runs as a script of ";;;"-separated statements. Placeholder and
 * environment values enter the script as ScriptValues marks and are put back by Expand only after
 * a statement or word is cut out. The host holds the state the steps share: the captured output
 * that "appcap" and "grabfile" fill and "%lastappcap%" reads, the runner, the script book, and the
 * closing flag checked before each statement and launch.
 */
#include "dynamicquotes/meta_quote_interpreter.h"

#include "dynamicquotes/command_words.h"
#include "dynamicquotes/process_runner_component.h"
#include "dynamicquotes/script_values.h"
#include "platform/detached_spawn.h"
#include "platform/qt_strings.h"
#include "platform/shell_open.h"
#include "platform/text_encoding.h"
#include "utility/zk_command_parse.h"
#include "utility/zk_files.h"
#include "utility/zk_placeholders.h"
#include "utility/zk_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace {

const std::string kScriptStart = "$$$";
const std::string kStatementSeparator = ";;;";
const std::string kCommandError = "SYNTAX ERROR PARSING $$$ special quote command: ";
const std::string kReplaceArgumentsError =
    "SYNTAX ERROR PARSING $$$ args for replace command.  Should be 2 args passed and instead got: ";

bool IsEmptyAfterTrim(std::string text)
{
    ZK_Trim(text);
    return text.empty();
}

// Splits first and expands each word after, so a placeholder value holding blanks or quotes stays
// inside the one word it was placed in.
std::vector<std::string> ExpandedWords(const std::string& text, const ScriptValues& values)
{
    std::vector<std::string> words = SplitCommandWords(text);
    for (std::string& word : words)
        word = values.Expand(word);
    return words;
}

bool IsExistingFile(const std::string& path)
{
    struct stat info
    {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A document or folder, which the desktop opens, rather than a program, which is started.
bool IsDocumentOrFolder(const std::string& path)
{
    struct stat info
    {};
    if (stat(path.c_str(), &info) != 0)
        return false;
    // A regular file without execute permission counts as a document, while an executable file is
    // started as a program. A path that stat cannot see is neither, so LaunchAsync spawns it.
    return S_ISDIR(info.st_mode) || (S_ISREG(info.st_mode) && access(path.c_str(), X_OK) != 0);
}

} // namespace

void AppendCapturedLine(QString& captured, const QString& line)
{
    // A program that never stops writing fills no more than a cell could show.
    if (static_cast<std::size_t>(captured.size()) >= kScriptTextLimit)
        return;
    // The first line takes no separator, so lines are joined by single line feeds with none
    // leading.
    if (captured.isEmpty())
        captured = line;
    else
        captured += QLatin1Char('\n') + line;
    // One appended line may overshoot the limit. The cut lands on the limit and steps back one
    // unit when it would split a surrogate pair: with the limit of 252000, a low surrogate at
    // index 252000 means its high half sits at 251999, so the text is cut to 251999 units.
    if (static_cast<std::size_t>(captured.size()) > kScriptTextLimit) {
        qsizetype cut = static_cast<qsizetype>(kScriptTextLimit);
        if (captured[cut].isLowSurrogate())
            --cut;
        captured.truncate(cut);
    }
}

bool GrabFileLines(const std::string& path, QString& captured)
{
    std::string lines;
    const bool read = ZK_LoadTextFileLines(lines, path, kScriptTextLimit);
    // Line ends may have grown the text past the limit.
    lines.resize(vl::Utf8CutPosition(lines, kScriptTextLimit));
    captured = vl::ToQString(lines);
    // The captured output is replaced even when the read fails; only the returned flag lets the
    // script report the failure.
    return read;
}

std::vector<std::string> SplitLaunchWords(const std::string& commandLine, const ScriptValues& values)
{
    // The file system is asked about each prefix as it will run, placeholder values put back, so a
    // program path from a placeholder may hold blanks; the cut falls between marks, never in one.
    std::string program, parameters;
    ZK_SplitLaunchString(commandLine, program, parameters,
                         [&](const std::string& prefix) { return ZK_FileExists(values.Expand(prefix)); });
    // A program was cut off before the whole line: its expanded path is one word, blanks and all,
    // and only the parameters are split by quoting.
    if (program != commandLine) {
        std::vector<std::string> words{values.Expand(program)};
        for (std::string& word : ExpandedWords(parameters, values))
            words.push_back(std::move(word));
        return words;
    }
    // A relative program is taken whole: a file of that name, else the program and its words.
    const std::string whole = values.Expand(commandLine);
    if (IsExistingFile(whole))
        return {whole};
    return ExpandedWords(commandLine, values);
}

void MetaQuoteInterpreter::ProcessMetaQuote(std::string& text, BookStore*& store, ConfigEntryBook*& book,
                                            const ScriptRegionSize* region)
{
    // Every pair of backslashes becomes one, in the values as in the text around them.
    auto collapsed = [](std::string value) {
        ZK_ReplaceAll(value, "\\\\", "\\", false);
        return value;
    };
    ScriptValues values;
    std::string script = values.Protect(text);
    auto replace = [&](const char* word, const std::string& value) {
        values.ReplaceWord(script, word, collapsed(value));
    };
    replace("%appdir%", host.ProgramFolder());
    replace("%configdir%", host.ConfigFolder());
    if (book != nullptr) {
        replace("%imagedir%", book->GetImageFolders());
        replace("%quotefile%", book->GetFullPath());
        replace("%quotedir%", book->GetFolder());
    }
    if (region != nullptr) {
        replace("%monitorwidth%", ZK_IntToStringZeroPadded(region->width, 0));
        replace("%monitorheight%", ZK_IntToStringZeroPadded(region->height, 0));
    }
    // Environment values go in as marks too, each collapsed first, so they also stay out of the
    // statement and word splitting below.
    ZK_LaunchFileReplaceEnvVarsWrapped(script, [&](const std::string& value) { return values.Mark(collapsed(value)); });
    // The text around the values is collapsed here, once; each value was already collapsed before
    // it went in.
    script = collapsed(script);

    // Not a script: the result is just the text with its placeholders filled in.
    if (script.compare(0, kScriptStart.size(), kScriptStart) != 0) {
        text = values.Expand(script);
        return;
    }
    RunScript(script, text, store, book, values);
}

void MetaQuoteInterpreter::RunScript(const std::string& script, std::string& text, BookStore*& store,
                                     ConfigEntryBook*& book, const ScriptValues& values)
{
    // The captured output starts empty for each script, so "%lastappcap%" never shows output from
    // an earlier script.
    host.CapturedOutput().clear();
    std::string rest = script;
    std::string statement;
    // The text starts empty, so a script of commands alone shows nothing unless a plain statement
    // sets the text.
    text.clear();
    while (ZK_NextTokenStr(rest, statement, kStatementSeparator)) {
        if (host.Closing())
            break;
        // A plain statement replaces the text outright; commands after it, such as "replace" and
        // "html2ascii", work on that text, so statement order decides the result.
        if (statement.compare(0, kScriptStart.size(), kScriptStart) != 0) {
            text = values.Expand(statement);
            // The output of the latest "appcap" or "grabfile" so far, held to the same byte limit
            // as the text.
            ZK_ReplaceAll(text, "%lastappcap%", vl::ToStdString(host.CapturedOutput()), false, kScriptTextLimit);
            continue;
        }

        // No trim here: a blank after "$$$" leaves the command without a name.
        std::string name, argumentString;
        std::vector<std::string> arguments;
        ZK_ParseCommand(statement.substr(kScriptStart.size()), name, arguments, argumentString);
        for (std::string& argument : arguments)
            argument = values.Expand(argument);
        const std::string argument1 = arguments.empty() ? std::string() : arguments[0];
        // A command line made only of placeholders whose values are blank counts as missing.
        const bool noCommandLine = IsEmptyAfterTrim(values.Expand(argumentString));

        std::string error;
        if (name == "appcap") {
            if (noCommandLine)
                error = "missing commandline to execute";
            else
                RunAndCapture(ExpandedWords(argumentString, values));
        } else if (name == "apprunasync" || name == "apprunasyncd") {
            if (noCommandLine)
                error = "missing commandline to execute with apprunasync";
            else
                LaunchAsync(SplitLaunchWords(argumentString, values), name == "apprunasync");
        } else if (name == "grabfile") {
            if (arguments.empty())
                error = "missing file name to grab";
            else if (!GrabFileLines(argument1, host.CapturedOutput()))
                error = "Failed to open file " + argument1;
        } else if (name == "setimagedir") {
            if (arguments.empty()) {
                error = "missing image directory";
            } else {
                book = &host.ScriptBook();
                store = &host.ScriptBookStore();
                // A file name is appended so that the folder part of the full path is argument1.
                // The caller's store and book stay pointed at the host's script pair after the
                // script ends, through the references.
                book->SetFullPath(argument1 + "/dummyfile.txt");
                book->ScanImages();
            }
        } else if (name == "refreshdefaultimages") {
            host.RebuildImageList();
        } else if (name == "createdir") {
            if (arguments.empty())
                error = "missing directory";
            else if (!ZK_CreateDirectoryPath(argument1))
                error = "failed to create directory path '" + argument1 + "'.";
        } else if (name == "noquote") {
            text.clear();
        } else if (name == "html2ascii") {
            text = ZK_CleanQuoteText(text);
        } else if (name == "replace") {
            // A wrong count ends the script like any error, but with this message in place of the
            // general one.
            if (arguments.size() != 2) {
                text = kReplaceArgumentsError + values.Expand(argumentString) + ")";
                break;
            }
            ZK_ReplaceAll(text, arguments[0], arguments[1], false, kScriptTextLimit);
        } else {
            error = "Unknown command.";
        }
        // Any failing command ends the script, and its error message replaces whatever text
        // earlier statements built.
        if (!error.empty()) {
            text = kCommandError + values.Expand(name) + "(ERROR:" + error + ")";
            break;
        }
    }
    // A script cut short by the end of the program has nothing to show.
    if (host.Closing())
        text.clear();
}

std::string MetaQuoteInterpreter::RunAndCapture(const std::vector<std::string>& words)
{
    QString& captured = host.CapturedOutput();
    // Cleared before anything can fail, so a missing runner or a refused command leaves the
    // captured output empty rather than stale.
    captured.clear();
    TWynAppRunner* runner = host.Runner();
    if (runner == nullptr)
        return {};
    // A run still going is stopped first, so a new run never starts beside it.
    if (runner->IsRunning())
        runner->Stop();
    const std::optional<std::string> commandLine = JoinCommandWords(words);
    if (host.Closing() || !commandLine)
        return {};
    runner->RunBytes(*commandLine, false);
    return vl::ToStdString(host.CapturedOutput());
}

void MetaQuoteInterpreter::LaunchAsync(const std::vector<std::string>& words, bool hidden)
{
    // An empty program word can be neither started nor opened, so nothing happens.
    if (host.Closing() || words.empty() || words[0].empty())
        return;
    const std::string& program = words[0];
    // Web addresses are tested first: stat fails on them, so IsDocumentOrFolder would say no and
    // they would be spawned as programs.
    if (vl::IsWebPageAddress(vl::ToQString(program)))
        vl::ShellOpenWebPage(vl::ToQString(program));
    else if (IsDocumentOrFolder(program))
        vl::ShellOpenDocument(program);
    else
        SpawnDetached(words, hidden);
}
