// The full read of a 50 MB text book in the "%" multi-line format, against strfile indexing the
// same file. Target: no slower than strfile.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "collections/book_store.h"
#include "peer_timing.h"

namespace {

// Quotes of one to six lines of words, separated by "%" lines, up to `bytes`.
void MakeBook(const std::string& path, std::size_t bytes)
{
    const char* words[] = {"the",    "quick", "brown",   "fox",  "jumps", "over",      "lazy", "dogs", "while", "wise",
                           "people", "speak", "because", "they", "have",  "something", "to",   "say",  "fools"};
    std::mt19937 random(42);
    std::string text;
    text.reserve(bytes + 1000);
    while (text.size() < bytes) {
        const int lines = 1 + static_cast<int>(random() % 6);
        for (int line = 0; line < lines; ++line) {
            std::string words_line = (line > 0 && random() % 5 == 0) ? "    " : "";
            while (words_line.size() < 60) {
                words_line += words[random() % std::size(words)];
                words_line += ' ';
            }
            text += words_line + "\n";
        }
        text += random() % 3 == 0 ? "\t\t-- Someone Said\n%\n" : "%\n";
    }
    std::ofstream(path, std::ios::binary) << text;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    const std::string book = folder + "/vl_bench_book.txt";
    if (!std::filesystem::exists(book) || std::filesystem::file_size(book) < 50'000'000)
        MakeBook(book, 50'000'000);
    int quotes = 0;
    // The read alone: freeing the quotes of the previous run is not part of it, and their memory
    // goes back to the system first, so that every run pays for fresh memory as a first read does.
    std::unique_ptr<BookStore> store;
    bool peerRan = true;
    const vl::bench::BestTimes best = vl::bench::CompareBest(
        5,
        [&] {
            store.reset();
            malloc_trim(0);
            const auto start = vl::bench::Clock::now();
            store = std::make_unique<BookStore>();
            store->LoadFile(book, true, true);
            quotes = store->quoteCount;
            return vl::bench::Clock::now() - start;
        },
        vl::bench::Timed([&] {
            peerRan = vl::bench::RunQuietly({"strfile", book, book + ".dat"});
        }));
    if (!peerRan) {
        std::fprintf(stderr, "strfile did not run (Debian package fortune-mod)\n");
        return 2;
    }
    std::printf("quotes read: %d\n", quotes);
    return vl::bench::Report("full read", "strfile", best.ours, best.peer, 1.0);
}
