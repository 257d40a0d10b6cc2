// The dynamic-quote interpreter: placeholders in quote texts, "$$$" scripts of statements
// separated by ";;;", and the "runimages.dat" scripts of image folders.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "dynamicquotes/script_host.h"

class ScriptValues;

// A cell shows at most 63,000 characters, which take at most four bytes each: a script's text, its
// captured output and a grabbed file stop growing at this many bytes, however its statements
// multiply them.
inline constexpr std::size_t kScriptTextLimit = 4 * 63000;

class MetaQuoteInterpreter
{
public:
    explicit MetaQuoteInterpreter(ScriptHost& host) : host(host) {}

    // Replaces the placeholders of the text and, when it then begins with "$$$", runs it as a
    // script whose result replaces it. "setimagedir" points store and book at the script book. The
    // empty text means there is nothing to show.
    void ProcessMetaQuote(std::string& text, BookStore*& store, ConfigEntryBook*& book, const ScriptRegionSize* region);

    // Runs the program of the words and waits for it, letting the program's events run; its output
    // lines replace the captured output, which is returned. Nothing starts while closing, or when a
    // word holds a double quote (the runner's command line has no way to pass one).
    std::string RunAndCapture(const std::vector<std::string>& words);
    // Starts the program of the words without a shell and without waiting, detached; a document
    // or folder that is no program, or a web address, is opened through the desktop. Hidden: the
    // program's output goes nowhere.
    void LaunchAsync(const std::vector<std::string>& words, bool hidden);

    // The list's "runimages.dat" scripts, unless they already ran in this screen build. Whether
    // they ran now.
    bool RunImageListScriptsOnce(ZkConfigEntryManager* list);
    // Runs every "runimages.dat" in the list's folders (and subfolders, when it recurses), in scan
    // order, as the list's last scan found them. Whether there was one.
    bool RunImageListScripts(ZkConfigEntryManager* list);
    // Runs the lines of one script file (its first 128000 bytes), each as a quote text of its own.
    bool RunImageFolderScript(const std::string& path);

private:
    void RunScript(const std::string& script, std::string& text, BookStore*& store, ConfigEntryBook*& book,
                   const ScriptValues& values);

    ScriptHost& host;
};

// The program and its arguments of a launch command line: a program path with blanks is found by
// the file system (ZK_SplitLaunchString, asked about each prefix with its placeholder values put
// back); otherwise the line is split into words as the runner splits it. Placeholder values join
// the words only after the split.
std::vector<std::string> SplitLaunchWords(const std::string& commandLine, const ScriptValues& values);
