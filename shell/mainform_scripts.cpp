// Dynamic quotes and image folder scripts: the main window hands the interpreter what it needs.
#include "shell/mainform.h"

#include "dynamicquotes/meta_quote_interpreter.h"
#include "platform/qt_strings.h"

#include <QCoreApplication>

namespace {

// Adapter that hands MetaQuoteInterpreter the main window's folders, captured output, runner,
// script book and scripted image lists; it holds only a reference, so each instance is built on
// the stack for one call and must not outlive the form.
class MainFormScriptHost final : public ScriptHost
{
public:
    explicit MainFormScriptHost(TMainForm& form) : form(form) {}

    std::string ProgramFolder() const override { return vl::ToStdString(form.exeFolder); }
    std::string ConfigFolder() const override { return vl::ToStdString(form.configFolder); }
    QString& CapturedOutput() override { return form.capturedOutput; }
    TWynAppRunner* Runner() override { return form.WynAppRunner.get(); }
    void RebuildImageList() override { form.RebuildImageList(); }
    ConfigEntryBook& ScriptBook() override { return form.scriptBook; }
    BookStore& ScriptBookStore() override { return form.scriptBookStore; }
    // Either the closing or the shutDown flag counts as closing for scripts.
    bool Closing() const override { return form.closing || form.shutDown; }
    bool LetEventsRun() override
    {
        // Events run before the flags are read, so a close or abort raised by an event handled in
        // this very call already stops the script.
        QCoreApplication::processEvents();
        return Closing() || form.abortBuild;
    }
    std::vector<ZkConfigEntryManager*>& ScriptedImageLists() override { return form.scriptedImageLists; }

private:
    TMainForm& form;
};

} // namespace

void TMainForm::ProcessMetaQuote(std::string& text, BookStore*& store, ConfigEntryBook*& book, ZkVMonitor* region)
{
    MainFormScriptHost host(*this);
    // The size is filled only when a region is given; otherwise the interpreter receives a null
    // pointer, which is distinct from a zero-sized region.
    ScriptRegionSize size;
    if (region != nullptr)
        size = {region->width, region->height};
    // The store and book pointers are passed by reference, so the interpreter may replace the
    // caller's pointers.
    MetaQuoteInterpreter(host).ProcessMetaQuote(text, store, book, region != nullptr ? &size : nullptr);
}

void TMainForm::RunImageListScriptsOnce(ZkConfigEntryManager* list)
{
    MainFormScriptHost host(*this);
    MetaQuoteInterpreter(host).RunImageListScriptsOnce(list);
}
