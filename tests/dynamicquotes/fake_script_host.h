// A fake main window for the dynamic-quote suites, with a real process runner set up as the main
// window sets up its own.
#pragma once

#include "dynamicquotes/meta_quote_interpreter.h"
#include "dynamicquotes/process_runner_component.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>

// Implements ScriptHost with public fields that tests set or read: folders, the closing flag, call
// counters and the output the runner captures.
class FakeHost : public ScriptHost
{
public:
    FakeHost()
    {
        // The constructor hides child windows and wires the runner, so each line a child prints is
        // appended to captured and each child start adds one to childrenStarted.
        runner.SetWindowShowState(ShowWindow_Hidden);
        runner.SetOnProcessLine([this](QObject*) { AppendCapturedLine(captured, runner.CurrentLine()); });
        runner.SetOnProcessBegins([this](QObject*) { ++childrenStarted; });
    }

    std::string ProgramFolder() const override { return programFolder; }
    std::string ConfigFolder() const override { return configFolder; }
    QString& CapturedOutput() override { return captured; }
    TWynAppRunner* Runner() override { return &runner; }
    void RebuildImageList() override { ++imageListRebuilds; }
    ConfigEntryBook& ScriptBook() override { return scriptBook; }
    BookStore& ScriptBookStore() override { return scriptBookStore; }
    bool Closing() const override { return closing; }
    // Counts each call, lets onEventRun act on that count, then returns Closing(); if the callback
    // sets closing when run is 3, calls 1 and 2 return false and call 3 returns true.
    bool LetEventsRun() override
    {
        ++eventRuns;
        if (onEventRun)
            onEventRun(eventRuns);
        return Closing();
    }
    std::vector<ZkConfigEntryManager*>& ScriptedImageLists() override { return scriptedLists; }

    std::string programFolder = "/opt/vistaloom/";
    std::string configFolder = "/home/user/.config/vistaloom/";
    QString captured;
    TWynAppRunner runner;
    int childrenStarted = 0;
    int imageListRebuilds = 0;
    ConfigEntryBook scriptBook;
    BookStore scriptBookStore;
    bool closing = false;
    int eventRuns = 0;
    std::function<void(int run)> onEventRun;
    std::vector<ZkConfigEntryManager*> scriptedLists;
};

// The interpreter's result for a quote text.
inline std::string Process(FakeHost& host, std::string text, ConfigEntryBook* book = nullptr,
                           const ScriptRegionSize* region = nullptr)
{
    // Each call gives the interpreter a fresh store that is dropped on return; the result is
    // whatever the interpreter left in text.
    BookStore callerStore;
    BookStore* store = &callerStore;
    MetaQuoteInterpreter(host).ProcessMetaQuote(text, store, book, region);
    return text;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a missing file yields an empty string because the unopened
    // stream gives no characters.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool Exists(const std::string& path)
{
    return std::filesystem::exists(path);
}

inline void MakeExecutable(const std::string& path)
{
    // 0755 gives the owner read, write and execute and everyone else read and execute, so a script
    // a test writes can be started.
    chmod(path.c_str(), 0755);
}
