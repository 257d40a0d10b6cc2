/*
 * Fuzzes the .txt book reader: counting and full reads must give the same count, the header pass
 * counts at most two and keeps none, and every quote is non-empty.
 */
#include "fuzz_book_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vl::fuzz::BookReads reads;
    vl::fuzz::ReadBook(data, size, "txt", reads);
    vl::fuzz::Require(reads.counted.quoteCount == reads.full.quoteCount, "count-only read counts as the full read");
    vl::fuzz::Require(reads.header.quoteCount <= 2 && reads.header.quotes.empty(), "header pass stops early");
    const bool utf8 = vl::fuzz::ReadsAsUtf8(data, size);
    for (const std::string& quote : reads.full.quotes) {
        vl::fuzz::Require(!quote.empty(), "no empty quote");
        // Input that does not read as UTF-8 passes this check with any quote bytes.
        vl::fuzz::Require(!utf8 || vl::IsValidUtf8(quote), "UTF-8 text gives UTF-8 quotes");
    }
    return 0;
}
