/*
 * Holds one book's quotes and header and decides how much of the book stays in memory. LoadFile
 * picks a reader by extension. EnsureLoaded, GetQuote and DropQuotes move the book between held
 * and not held while quoteCount keeps its count.
 */
#include "collections/book_store.h"

#include "utility/zk_text.h"

BookStore::~BookStore()
{
    Clear();
}

void BookStore::LoadFile(const std::string& filePath, bool keepQuotes, bool countAll)
{
    std::string rest = filePath;
    std::string extension;
    ZK_LastToken(rest, extension, '.');
    // Only the exact extensions xwqs and srt pick their own readers; every other file is read as
    // text.
    if (extension == "xwqs")
        LoadWikiQuotesFile(filePath, keepQuotes, countAll);
    else if (extension == "srt")
        LoadSubtitleFile(filePath, keepQuotes, countAll);
    else
        LoadTextFile(filePath, keepQuotes, countAll);
}

void BookStore::Reset(const std::string& filePath)
{
    quotes.clear();
    keepInMemory = false;
    quoteCount = 0;
    std::string rest = filePath;
    ZK_LastToken(rest, title, '/');
    metaInfo = "No meta info found in this quote file.";
    url = "No url found for this quote file.";
    extraHeaderField.clear();
}

void BookStore::ParseHeader(const std::string& line)
{
    std::string rest = line;
    std::string marker;
    ZK_NextToken(rest, marker, '|');
    // The first part is skipped; a field whose part is missing is cleared rather than kept.
    for (std::string* field : {&title, &metaInfo, &url, &extraHeaderField})
        if (!ZK_NextToken(rest, *field, '|'))
            field->clear();
}

void BookStore::Clear()
{
    DropQuotes();
    // The count becomes 0, not -1, so CountQuotes and GetQuoteByNumber treat the book as counted
    // and empty until it is read again.
    quoteCount = 0;
}

void BookStore::DropQuotes()
{
    quotes.clear();
    // shrink_to_fit gives back the vector's capacity; quoteCount is kept, so the count survives
    // the drop.
    quotes.shrink_to_fit();
    keepInMemory = false;
}

void BookStore::EnsureLoaded(bool keep)
{
    if (keep && !keepInMemory)
        LoadFile(path, true, true);
    else if (!keep && keepInMemory)
        DropQuotes();
}

std::string BookStore::GetQuote(int n)
{
    EnsureLoaded(true);
    if (n >= 0 && n < quoteCount && keepInMemory && static_cast<std::size_t>(n) < quotes.size())
        return quotes[static_cast<std::size_t>(n)];
    return "quotes could not be loaded (#" + ZK_LongToString(n) + ").";
}

void BookStore::AddQuote(std::string_view quote, bool keepQuotes)
{
    if (keepQuotes)
        quotes.emplace_back(quote);
    ++quoteCount;
}
