// One quote book's quotes and header texts. The three file formats are read by
// text_book_reader.cpp, wikiquotes_reader.cpp and subtitle_reader.cpp; book_export.cpp writes
// a book back out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class BookStore
{
public:
    std::vector<std::string> quotes; // in file order, while held in memory
    std::string path;
    std::string title;
    std::string extraHeaderField; // fifth header part: the book's web page
    std::string url;              // fourth header part
    std::string metaInfo;         // third header part
    bool keepInMemory = false;    // the quotes are held in `quotes`
    int quoteCount = -1;          // -1: not counted yet
    bool enabled = true;          // the book takes part in the random choice

    BookStore() = default;
    ~BookStore();
    BookStore(const BookStore&) = delete;
    BookStore& operator=(const BookStore&) = delete;

    // Read modes: keepQuotes and countAll both set is a full read; countAll alone counts
    // without storing; neither is the header pass, which stops early.
    void LoadFile(const std::string& filePath, bool keepQuotes, bool countAll);
    void Reset(const std::string& filePath);
    void ParseHeader(const std::string& line);
    void LoadTextFile(const std::string& filePath, bool keepQuotes, bool countAll);
    bool LoadWikiQuotesFile(const std::string& filePath, bool keepQuotes, bool countAll);
    void LoadSubtitleFile(const std::string& filePath, bool keepQuotes, bool countAll);

    void Clear();
    void DropQuotes();
    void EnsureLoaded(bool keep);
    std::string GetQuote(int n);

    std::string GetTitle() const { return title; }
    void SetTitle(const std::string& text) { title = text; }
    std::string GetPath() const { return path; }
    std::string GetMetaInfo() const { return metaInfo; }
    std::string GetExtraHeaderField() const { return extraHeaderField; }

    // Writes the quotes as a text book with CR LF line ends: multiLine turns the "\n" escapes into
    // line breaks, otherwise line breaks become "\n" escapes. False when the file could not be
    // created or written completely.
    bool ExportToFile(const std::string& fileName, bool multiLine, const std::string& separator);

private:
    // Counts the quote and, when kept, stores an exact-size copy (the readers reuse their buffers).
    void AddQuote(std::string_view quote, bool keepQuotes);
};
