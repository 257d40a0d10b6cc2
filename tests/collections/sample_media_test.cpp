// The bundled sample books: every format reads into real quotes, none into an error or the
// "no active quotes" stand-in.
#include <gtest/gtest.h>

#include <string>

#include "collections/book_store.h"

namespace {

TEST(SampleBooks, EveryFormatReadsItsQuotes)
{
    struct Case
    {
        const char* file;
        int quotes;
        const char* first;
    };
    // Each case gives a sample file under VL_SOURCE_DIR/VlmMedia/Books, its quote count and its
    // exact first quote; the second case expects literal backslash-n pairs, not newlines.
    const Case cases[] = {
        {"Sayings_of_Old.txt", 20, "The only true wisdom is in knowing you know nothing. -- Socrates"},
        {"Verses_in_Parts.txt", 8,
         "Hope is the thing with feathers That perches in the soul, And sings the tune without the words, And never "
         "stops at all.\\n\\n -- Emily Dickinson"},
        {"Sayings_Collection.xwqs", 7, "Well done is better than well said.\n - Poor Richard's Almanack, 1737"},
        {"Alice_Subtitles.srt", 6, "Curiouser and curiouser!"},
    };
    for (const Case& c : cases) {
        // Tags every failure below with the file name, so the failing case can be told apart.
        SCOPED_TRACE(c.file);
        BookStore book;
        book.LoadFile(std::string(VL_SOURCE_DIR) + "/VlmMedia/Books/" + c.file, true, true);
        // ASSERT returns from the whole test on a wrong count, skipping later cases, so front() is
        // read only after the count matched.
        ASSERT_EQ(book.quoteCount, c.quotes);
        EXPECT_EQ(book.quotes.front(), c.first);
        for (const std::string& quote : book.quotes) {
            // Failed loads and the no-active-quotes text begin with fixed prefixes, so each quote
            // is checked for both.
            EXPECT_FALSE(quote.starts_with("ERROR")) << quote;
            EXPECT_FALSE(quote.starts_with("No active quotes")) << quote;
        }
    }
}

} // namespace
