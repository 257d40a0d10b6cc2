// What the dynamic quotes and the image folder scripts need of the main window. The main window
// implements it; tests give a fake.
#pragma once

#include <QString>

#include <string>
#include <vector>

#include "collections/book_store.h"
#include "collections/config_entry_book.h"
#include "collections/config_manager.h"

class TWynAppRunner;

class ScriptHost
{
public:
    virtual ~ScriptHost() = default;

    // "%appdir%" and "%configdir%": the program and configuration folders, each ending in "/".
    virtual std::string ProgramFolder() const = 0;
    virtual std::string ConfigFolder() const = 0;
    // The output of the last "appcap" run or "grabfile" read ("%lastappcap%"). The runner's line
    // handler appends to it with AppendCapturedLine.
    virtual QString& CapturedOutput() = 0;
    // The runner of "appcap" (null once it is gone); its lines reach CapturedOutput while Run waits,
    // letting the program's events run.
    virtual TWynAppRunner* Runner() = 0;
    // "refreshdefaultimages": the default image list scanned again.
    virtual void RebuildImageList() = 0;
    // The book and store that "setimagedir" hands to the caller.
    virtual ConfigEntryBook& ScriptBook() = 0;
    virtual BookStore& ScriptBookStore() = 0;
    // The program is closing: no further statement runs and no child is started.
    virtual bool Closing() const = 0;
    // Between the folder scripts of a screen build: lets pending input and timers run, as the
    // build does between its other steps, so that a key ends a long run of scripts as soon as any
    // other build; true when the build must stop (closing, or a relayout asked for).
    virtual bool LetEventsRun() = 0;
    // The image lists whose scripts ran in the current screen build; the show builder empties it.
    virtual std::vector<ZkConfigEntryManager*>& ScriptedImageLists() = 0;
};

// The size of the region a quote's cell will occupy ("%monitorwidth%", "%monitorheight%").
struct ScriptRegionSize
{
    int width = 0;
    int height = 0;
};

// One output line of a captured run added to the captured output: lines are joined by a single
// line feed, with none at the end, and empty lines before the first non-empty one are lost.
void AppendCapturedLine(QString& captured, const QString& line);

// A file's lines as "grabfile" captures them: each followed by CR LF, as many as a cell could
// show, read as UTF-8 when they are (the cut never splits a character), else as Windows-1252.
// False, and nothing captured, when the file cannot be read.
bool GrabFileLines(const std::string& path, QString& captured);
