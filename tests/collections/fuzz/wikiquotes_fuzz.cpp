/*
 * Fuzzes the .xwqs reader, sorting each run into a failed load or a normal one and checking the
 * quote counts of the three modes for each case.
 */
#include "fuzz_book_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vl::fuzz::BookReads reads;
    vl::fuzz::ReadBook(data, size, "xwqs", reads);
    // rfind at position 0 matches only a leading "ERROR: ", which marks the failed load.
    const bool failed = reads.full.quotes[0].rfind("ERROR: ", 0) == 0;
    if (failed) {
        vl::fuzz::Require(reads.full.quoteCount == 1 && reads.counted.quoteCount == 1 && reads.header.quoteCount == 1,
                          "a failed load is one quote in every mode");
    } else {
        vl::fuzz::Require(reads.full.quoteCount == std::max(1, reads.counted.quoteCount), "counts agree");
        vl::fuzz::Require(reads.header.quoteCount == 0, "header pass reads no quotes");
    }
    return 0;
}
