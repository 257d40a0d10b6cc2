// All quote books of the book folders: rescans, enabling by name, counting, and the random
// choice of books and quotes.
#pragma once

#include <string>
#include <vector>

#include "collections/config_entry_book.h"
#include "collections/config_manager.h"

class ZkBookManager : public ZkConfigManager<ConfigEntryBook>
{
public:
    std::string rootFolder;                 // a relative book folder is resolved against it (the media folder)
    int totalQuotes = 0;                    // quotes of the enabled books at the last count
    std::vector<std::string> disabledNames; // titles (or entry names) of the disabled books
    bool needsPrepare = true;

    ZkBookManager() = default;

    void SpareHook() override;
    // Not called by the system; kept for the entry type's own callers.
    virtual ConfigEntryBook* AddBookEntry(const std::string& path, const ZkFoundFile* found);

    void RescanBooks();
    // Takes the books of a manager that ran RescanBooks for this one's folder and disabled names
    // (on another thread), as if this one had run it: their entries change places, and the scan
    // settings, resolved folders and counts are taken over.
    void TakeRescanFrom(ZkBookManager& scanned);
    void ResolveBookFolders();
    int PrepareBooks();
    void ApplyDisabledNames();
    void LoadOrDropQuotes(bool reload);
    void CountQuotes();
    int ScanBookImages();
    // Whether ScanBookImages scans the book's own pictures (else it clears them).
    bool WantsImageScan(ConfigEntryBook* book) const;

    // The outputs point into the books until the next rescan; "No quotes found." and null
    // outputs when no enabled book has a quote.
    std::string GetRandomQuote(BookStore*& store, ConfigEntryBook*& book);
    std::string GetQuoteByNumber(int n, BookStore*& store, ConfigEntryBook*& book);
    ConfigEntryBook* PickRandomBook();
    // The shown form: "\n" escapes become CR LF, "\t" three spaces, "\\" one backslash.
    static std::string FormatQuoteText(const std::string& text);

    void AddDisabledName(const std::string& bookName);
    bool IsDisabledName(const std::string& bookName) const;
    std::string GetBookImageFolders() const;

    // The quote number that GetRandomQuote uses: ZK_RandomInt over the quotes while they fit a
    // single 15-bit draw, two draws above that so that every quote can come up.
    static int DrawQuoteNumber(int total);
};

// The quote book file masks.
inline constexpr const char* kBookFileMasks = "*.txt|*.xwqs|*.srt";
