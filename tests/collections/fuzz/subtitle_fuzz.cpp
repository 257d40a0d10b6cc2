/*
 * Fuzzes the .srt book reader, checking that the three read modes agree on quote counts and that
 * stripping keeps quotes valid UTF-8.
 */
#include "fuzz_book_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    vl::fuzz::BookReads reads;
    vl::fuzz::ReadBook(data, size, "srt", reads);
    // A full read reports at least one quote, so a file the counting pass finds empty, counted 0,
    // must give a full count of 1.
    vl::fuzz::Require(reads.full.quoteCount == std::max(1, reads.counted.quoteCount), "counts agree");
    vl::fuzz::Require(reads.header.quoteCount == 0, "header pass reads no lines");
    // Stripping works on whole characters: valid UTF-8 stays valid.
    if (vl::fuzz::ReadsAsUtf8(data, size))
        for (const std::string& quote : reads.full.quotes)
            vl::fuzz::Require(vl::IsValidUtf8(quote), "no cut character");
    return 0;
}
