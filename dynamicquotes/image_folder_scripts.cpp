// The "runimages.dat" scripts of image folders: every line a quote text of its own, run for its
// effects before the folder's pictures are used.
#include "dynamicquotes/meta_quote_interpreter.h"

#include "utility/zk_files.h"

#include <algorithm>
#include <string_view>

namespace {

// Trims spaces and control characters, CR included.
std::string_view TrimControls(std::string_view line)
{
    while (!line.empty() && static_cast<unsigned char>(line.front()) <= 32)
        line.remove_prefix(1);
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= 32)
        line.remove_suffix(1);
    return line;
}

} // namespace

bool MetaQuoteInterpreter::RunImageListScriptsOnce(ZkConfigEntryManager* list)
{
    if (list == nullptr)
        return false;
    std::vector<ZkConfigEntryManager*>& done = host.ScriptedImageLists();
    if (std::find(done.begin(), done.end(), list) != done.end())
        return false;
    // Remembered first, so that a script that leads back to this list does not run it again.
    done.push_back(list);
    RunImageListScripts(list);
    return true;
}

bool MetaQuoteInterpreter::RunImageListScripts(ZkConfigEntryManager* list)
{
    // The list's own scan found them, walking the same folders by the same rules: a screen build
    // never walks the tree for them. A copy, since a script may rescan the list.
    const std::vector<std::string> scripts = list->folderScripts;
    for (const std::string& script : scripts) {
        if (host.LetEventsRun())
            break;
        RunImageFolderScript(script);
    }
    return !scripts.empty();
}

bool MetaQuoteInterpreter::RunImageFolderScript(const std::string& path)
{
    BookStore privateStore;
    ConfigEntryBook privateBook;
    BookStore* store = &privateStore;
    ConfigEntryBook* book = &privateBook;
    privateBook.SetImageFolders(path.substr(0, path.rfind('/') + 1));
    privateBook.SetFullPath(path);

    // Lines are cut out by position: a file of many short lines costs no more than one long line.
    // Bytes as they are: one byte that is no UTF-8 must not change how any other path reads.
    const std::string content = ZK_LoadFileHead(path);
    std::size_t start = 0;
    while (start < content.size() && !host.Closing()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        const std::string_view line = TrimControls(std::string_view(content).substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '/')
            continue;
        std::string text(line);
        ProcessMetaQuote(text, store, book, nullptr);
    }
    return true;
}
