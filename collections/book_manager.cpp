/*
 * Keeps the quote books of the book folders and answers quote requests from them. RescanBooks
 * resolves the folder, lists the files and hands them to PrepareBooks, which enables books by
 * name, loads the enabled ones and drops the disabled, counts their quotes into totalQuotes and
 * scans each book's pictures. A quote number below totalQuotes is found by walking the enabled
 * books in entry order and subtracting each book's count, so the enabled flags and counts must be
 * current when a quote is drawn. The preparation loops end early once the stop flag is raised.
 */
#include "collections/book_manager.h"

#include <cstdint>
#include <memory>

#include "utility/zk_files.h"
#include "utility/zk_random.h"
#include "utility/zk_text.h"

void ZkBookManager::SpareHook() {}

// The unique_ptr frees the new book if push_back throws; once the book is in the entry list, the
// pointer is released to the caller.
ConfigEntryBook* ZkBookManager::AddBookEntry(const std::string& path, const ZkFoundFile*)
{
    if (ZK_PathEndsWith(path, "readme.txt") || ZK_PathEndsWith(path, "credits.txt"))
        return nullptr;
    auto book = std::make_unique<ConfigEntryBook>(path, folders);
    if (markDuplicates)
        book->duplicateName = IsNameInList(book->GetName());
    entries.push_back(book.get());
    NoteEntryAdded(book.get());
    return book.release();
}

void ZkBookManager::RescanBooks()
{
    SetFileMask(kBookFileMasks, false, true);
    ResolveBookFolders();
    ClearEntries();
    Rescan(true);
    // Walks backwards so that deleting index i leaves the indices still to visit unchanged; the
    // lowercased file name also catches "README.TXT".
    for (std::size_t i = entries.size(); i-- > 0;) {
        const std::string fileName = ZK_ToLower(ZK_ExtractFileName(entries[i]->GetFullPath()));
        if (fileName == "credits.txt" || fileName == "readme.txt")
            DeleteEntryAt(i);
    }
    PrepareBooks();
}

void ZkBookManager::TakeRescanFrom(ZkBookManager& scanned)
{
    // The entries change places, so this manager's old entries end up in scanned.
    SwapEntries(scanned);
    fileMask = scanned.fileMask;
    foldersOnly = scanned.foldersOnly;
    recurse = scanned.recurse;
    folders = scanned.folders;
    totalQuotes = scanned.totalQuotes;
    needsPrepare = scanned.needsPrepare;
}

bool ZkBookManager::WantsImageScan(ConfigEntryBook* book) const
{
    // A book whose own folder equals the whole folder list, as when it lies directly in a single
    // book folder, gets no picture scan.
    return book->IsEnabled() && book->GetFolder() != folders;
}

void ZkBookManager::ResolveBookFolders()
{
    // Tries the list as given, then directly after rootFolder, then after rootFolder and a slash;
    // when none of them exists, folders stays as it was.
    std::string resolved = folders;
    if (!ZK_FolderExists(resolved)) {
        resolved = rootFolder + folders;
        if (!ZK_FolderExists(resolved))
            resolved = rootFolder + "/" + folders;
    }
    if (ZK_FolderExists(resolved))
        folders = resolved;
}

int ZkBookManager::PrepareBooks()
{
    // Enabling comes first, because loading and counting act only on the books it leaves enabled.
    ApplyDisabledNames();
    LoadOrDropQuotes(true);
    CountQuotes();
    return ScanBookImages();
}

void ZkBookManager::ApplyDisabledNames()
{
    for (ConfigEntryBook* book : entries) {
        std::string key = book->store.GetTitle();
        if (key.empty())
            key = book->GetName();
        book->store.enabled = !IsDisabledName(key);
    }
}

void ZkBookManager::LoadOrDropQuotes(bool reload)
{
    for (ConfigEntryBook* book : entries) {
        // A stop returns before needsPrepare is cleared, so the books still count as unprepared.
        if (StopRequested())
            return;
        if (book->IsEnabled()) {
            // A reload reads the book once, fresh: a read before the drop would only be thrown away.
            if (reload)
                book->store.DropQuotes();
            book->store.EnsureLoaded(true);
        } else {
            book->store.EnsureLoaded(false);
        }
    }
    needsPrepare = false;
}

void ZkBookManager::CountQuotes()
{
    totalQuotes = 0;
    for (ConfigEntryBook* book : entries) {
        if (StopRequested())
            return;
        if (!book->IsEnabled())
            continue;
        // -1 means never counted: a counting read fills in the count without storing the quotes.
        if (book->store.quoteCount == -1)
            book->store.LoadFile(book->store.GetPath(), false, true);
        totalQuotes += book->store.quoteCount;
    }
}

int ZkBookManager::ScanBookImages()
{
    int sum = 0;
    for (ConfigEntryBook* book : entries) {
        if (StopRequested())
            break;
        if (WantsImageScan(book)) {
            // The image scan sees the manager's stop flag only while it runs.
            book->images->SetStopFlag(StopFlag());
            sum += book->ScanImages();
            book->images->SetStopFlag(nullptr);
        } else {
            book->ClearImages();
        }
    }
    return sum;
}

int ZkBookManager::DrawQuoteNumber(int total)
{
    constexpr int kOneDraw = 32768;
    if (total <= kOneDraw)
        return ZK_RandomInt(0, total - 1);
    // Thirty bits from two draws, scaled onto the quotes.
    const std::uint64_t high = static_cast<std::uint64_t>(ZK_RandomDraw());
    const std::uint64_t low = static_cast<std::uint64_t>(ZK_RandomDraw());
    const std::uint64_t bits = (high << 15) | low;
    // Example: with total 100000 and all thirty bits set, (2^30 - 1) * 100000 >> 30 = 99999, the
    // last quote; with all bits clear, it is 0.
    return static_cast<int>((bits * static_cast<std::uint64_t>(total)) >> 30);
}

std::string ZkBookManager::GetRandomQuote(BookStore*& store, ConfigEntryBook*& book)
{
    int r = DrawQuoteNumber(totalQuotes);
    // With totalQuotes 0, any draw of 0 or more is clamped to -1, which falls into the no-quotes
    // answer below.
    if (r >= totalQuotes)
        r = totalQuotes - 1;
    if (r < 0) {
        store = nullptr;
        book = nullptr;
        return "No quotes found.";
    }
    return GetQuoteByNumber(r, store, book);
}

std::string ZkBookManager::GetQuoteByNumber(int n, BookStore*& store, ConfigEntryBook*& book)
{
    store = nullptr;
    book = nullptr;
    // Example: with enabled counts 3 and 5 and n 4, the first book leaves n at 1, and the second
    // book answers with its quote 1. A number past every count gives an empty text and null
    // outputs.
    for (ConfigEntryBook* candidate : entries) {
        if (!candidate->IsEnabled())
            continue;
        if (candidate->store.quoteCount == -1)
            candidate->store.LoadFile(candidate->store.GetPath(), false, true);
        const int count = candidate->store.quoteCount;
        if (n < count) {
            store = &candidate->store;
            book = candidate;
            return candidate->store.GetQuote(n);
        }
        n -= count;
    }
    return "";
}

ConfigEntryBook* ZkBookManager::PickRandomBook()
{
    std::vector<ConfigEntryBook*> enabled;
    for (ConfigEntryBook* book : entries)
        if (book->IsEnabled())
            enabled.push_back(book);
    if (enabled.empty())
        return nullptr;
    return enabled[static_cast<std::size_t>(ZK_RandomInt(0, static_cast<int>(enabled.size()) - 1))];
}

std::string ZkBookManager::FormatQuoteText(const std::string& text)
{
    std::string shown = text;
    ZK_ReplaceAll(shown, "\\n", "\r\n", true);
    ZK_ReplaceAll(shown, "\\t", "   ", true);
    ZK_ReplaceAll(shown, "\\\\", "\\", false);
    return shown;
}

void ZkBookManager::AddDisabledName(const std::string& bookName)
{
    if (!IsDisabledName(bookName))
        disabledNames.push_back(bookName);
}

bool ZkBookManager::IsDisabledName(const std::string& bookName) const
{
    for (const std::string& disabled : disabledNames)
        if (disabled == bookName)
            return true;
    return false;
}

std::string ZkBookManager::GetBookImageFolders() const
{
    std::string joined;
    // Takes only enabled books with picture folders and joins their lists with '|'; the result is
    // empty when no book has any.
    for (ConfigEntryBook* book : entries) {
        if (!book->IsEnabled())
            continue;
        const std::string imageFolders = book->GetImageFolders();
        if (imageFolders.empty())
            continue;
        if (!joined.empty())
            joined += '|';
        joined += imageFolders;
    }
    return joined;
}
