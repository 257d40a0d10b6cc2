// Shared by the libFuzzer targets of the three book readers: the input becomes a book file,
// which is read in the three read modes; a broken invariant aborts.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "collections/book_store.h"
#include "platform/text_encoding.h"
#include "tests/support/fuzz_require.h"

namespace vl::fuzz {

struct BookReads
{
    BookStore full;
    BookStore counted;
    BookStore header;
};

// A private folder for the book file and its export, removed when the fuzzer exits.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        char pattern[] = "/tmp/vl_fuzz_XXXXXX";
        Require(mkdtemp(pattern) != nullptr, "scratch folder");
        folder_ = pattern;
    }
    ~ScratchFolder()
    {
        for (const std::string& file : files_)
            std::remove(file.c_str());
        rmdir(folder_.c_str());
    }
    std::string File(const std::string& name)
    {
        const std::string path = folder_ + "/" + name;
        if (std::find(files_.begin(), files_.end(), path) == files_.end())
            files_.push_back(path);
        return path;
    }

private:
    std::string folder_;
    std::vector<std::string> files_;
};

// Input whose lines reach the reader as UTF-8: valid UTF-8, or text after a UTF-16 or UTF-32
// byte-order mark, which the reader converts. Its quotes must be UTF-8 too.
inline bool ReadsAsUtf8(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const TextEncoding encoding = FindByteOrderMark(bytes).encoding;
    return IsValidUtf8(bytes) || (encoding != TextEncoding::Bytes && encoding != TextEncoding::Utf8);
}

// Writes the bytes to a book with the extension and reads it three times.
inline void ReadBook(const std::uint8_t* data, std::size_t size, const char* extension, BookReads& reads)
{
    static ScratchFolder scratch;
    const std::string path = scratch.File(std::string("book.") + extension);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    reads.full.LoadFile(path, true, true);
    reads.counted.LoadFile(path, false, true);
    reads.header.LoadFile(path, false, false);
    Require(reads.full.quoteCount == static_cast<int>(reads.full.quotes.size()), "full read holds what it counts");
    Require(reads.full.keepInMemory && !reads.counted.keepInMemory && !reads.header.keepInMemory, "held states");
    Require(reads.counted.quotes.size() <= 1 && reads.header.quotes.size() <= 1, "counting keeps no quotes");
    // Export in both forms must not fail on a writable file.
    const std::string exported = scratch.File("export.txt");
    Require(reads.full.ExportToFile(exported, true, "\n%\n"), "multi-line export");
    Require(reads.full.ExportToFile(exported, false, "\n"), "single-line export");
}

} // namespace vl::fuzz
