// Writes a book back out as a text book: multi-line quotes each followed by the separator, or
// one quote per line with "\n" escapes. Line feeds are written as CR LF, as Windows' text mode
// writes them.
#include <cerrno>
#include <cstdio>

#include "collections/book_store.h"
#include "utility/zk_text.h"

namespace {

// Every line feed as CR LF.
void AppendTextMode(std::string& out, const std::string& text)
{
    for (const char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
}

} // namespace

bool BookStore::ExportToFile(const std::string& fileName, bool multiLine, const std::string& separator)
{
    const bool wasHeld = keepInMemory;
    EnsureLoaded(true);
    bool written = false;
    if (std::FILE* file = std::fopen(fileName.c_str(), "wb")) {
        written = true;
        std::string out;
        for (int n = 0; n < quoteCount && written; ++n) {
            std::string quote = GetQuote(n);
            if (multiLine) {
                ZK_ReplaceAll(quote, "\\r\\n", "\n", true);
                ZK_ReplaceAll(quote, "\\r", "\n", true);
                ZK_ReplaceAll(quote, "\\n", "\n", true);
            } else {
                ZK_ReplaceAll(quote, "\r\n", "\\n", true);
                ZK_ReplaceAll(quote, "\r", "\\n", true);
                ZK_ReplaceAll(quote, "\n", "\\n", true);
            }
            out.clear();
            AppendTextMode(out, quote);
            AppendTextMode(out, separator);
            written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
        }
        // A full disk or a vanished folder may only show when the buffer is flushed.
        if (std::fflush(file) != 0 || std::ferror(file) != 0)
            written = false;
        if (std::fclose(file) != 0)
            written = false;
    }
    if (!wasHeld)
        DropQuotes();
    return written;
}
