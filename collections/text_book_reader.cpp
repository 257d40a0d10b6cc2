// Text books: one quote per line, or quotes of several lines between lines "%" or "%%";
// "//" comments; an optional "QzQuoteFile" or "Sagelantern" header line before the first quote.
#include <string_view>

#include "collections/book_store.h"
#include "collections/text_line_reader.h"
#include "utility/zk_text.h"

namespace {

bool IsSeparator(std::string_view line)
{
    return line == "%" || line == "%%";
}

bool IsHeaderLine(std::string_view line)
{
    return line.starts_with("Sagelantern") || line.starts_with("QzQuoteFile");
}

} // namespace

void BookStore::LoadTextFile(const std::string& filePath, bool keepQuotes, bool countAll)
{
    Reset(filePath);
    path = filePath;
    vl::collections::TextLineReader in;
    if (!in.Open(filePath))
        return;
    const bool headerPass = !keepQuotes && !countAll;
    bool multiLine = false;
    bool afterBreak = true;
    std::string block;
    const auto finishBlock = [&] {
        ZK_TrimBothEnds(block);
        if (!block.empty())
            AddQuote(block, keepQuotes);
        block.clear();
    };

    bool stopped = false;
    std::string_view text;
    while (in.Next(text)) {
        if (text.empty() && !multiLine)
            continue;
        if (text.size() >= 2 && text.starts_with("//"))
            continue;
        if (IsSeparator(text) && !multiLine) {
            // A multi-line book: read it again from the start, so that what stands before the
            // first separator becomes the first quote.
            multiLine = true;
            quoteCount = 0;
            quotes.clear();
            in.Rewind();
            continue;
        }
        if (quoteCount == 0 && IsHeaderLine(text)) {
            ParseHeader(std::string(text));
            if (headerPass) {
                stopped = true;
                break;
            }
            continue;
        }
        if (headerPass && quoteCount > 1) {
            stopped = true;
            break;
        }
        if (!multiLine) {
            AddQuote(text, keepQuotes);
            continue;
        }
        if (IsSeparator(text)) {
            finishBlock();
            continue;
        }
        // ZK_TrimRight's blanks, cut from the view so that no line is copied twice.
        const std::string_view line = text.substr(0, text.find_last_not_of(" \t\r\n") + 1);
        if (block.empty()) {
            block = line;
            afterBreak = false;
        } else if (line.empty() || line == "\\n") {
            block += "\\n";
            afterBreak = true;
        } else if (line[0] == ' ' || line[0] == '\t') {
            block += "\\n";
            block += line;
            afterBreak = false;
        } else {
            if (!afterBreak)
                block += ' ';
            block += line;
            afterBreak = false;
        }
    }
    if (multiLine && !stopped)
        finishBlock();
    keepInMemory = keepQuotes;
}
