// Subtitle books (".srt"): the text lines of each subtitle joined into one quote; numbers, time
// lines and short lines end a subtitle.
#include <string_view>

#include "collections/book_store.h"
#include "collections/text_line_reader.h"
#include "platform/text_encoding.h"
#include "utility/zk_text.h"

namespace {

bool IsStrippedAscii(unsigned char c)
{
    return c == '.' || c == ' ' || c == '\r' || c == '\n' || c == '-';
}

// Byte `at` begins a UTF-8 character from U+00AA up (lead bytes from 0xC3 up, or 0xC2 with a
// second byte from 0xAA up).
bool IsHighCharacter(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead >= 0xC3)
        return true;
    return lead == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0xAA;
}

// Strips ".", space, CR, LF, "-" and every character from U+00AA up at both ends, whole
// characters at a time; text that is not UTF-8 stands in the Windows code page, where the
// characters from 0xAA up are single bytes.
void StripSubtitleEnds(std::string& line)
{
    const std::string_view text = line;
    std::size_t begin = 0;
    std::size_t end = text.size();
    if (vl::IsValidUtf8(text)) {
        while (begin < end) {
            const auto c = static_cast<unsigned char>(text[begin]);
            if (c < 0x80 ? !IsStrippedAscii(c) : !IsHighCharacter(text, begin))
                break;
            ++begin;
            while (begin < end && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80)
                ++begin;
        }
        while (end > begin) {
            std::size_t start = end - 1;
            while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
                --start;
            const auto c = static_cast<unsigned char>(text[start]);
            if (c < 0x80 ? !IsStrippedAscii(c) : !IsHighCharacter(text, start))
                break;
            end = start;
        }
    } else {
        const auto stripped = [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return IsStrippedAscii(b) || b >= 0xAA;
        };
        while (begin < end && stripped(text[begin]))
            ++begin;
        while (end > begin && stripped(text[end - 1]))
            --end;
    }
    line = line.substr(begin, end - begin);
}

// Fewer than two characters: whole characters in UTF-8 text, bytes in any other.
bool IsShorterThanTwoCharacters(std::string_view line)
{
    if (line.size() < 2)
        return true;
    if (line.size() > 8 || !vl::IsValidUtf8(line))
        return false;
    int characters = 0;
    for (const char c : line)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++characters;
    return characters < 2;
}

bool EndsSubtitle(std::string_view line)
{
    return IsShorterThanTwoCharacters(line) || line.starts_with("//") || (line[0] >= '0' && line[0] <= '9');
}

} // namespace

void BookStore::LoadSubtitleFile(const std::string& filePath, bool keepQuotes, bool countAll)
{
    Reset(filePath);
    quoteCount = 0;
    path = filePath;
    title += " (srt subtitles)";
    metaInfo.clear();
    url.clear();
    extraHeaderField.clear();
    vl::collections::TextLineReader in;
    if (!in.Open(filePath))
        return;
    if (keepQuotes || countAll) {
        std::string block;
        std::string line;
        std::string_view text;
        while (in.Next(text)) {
            if (EndsSubtitle(text)) {
                if (!block.empty())
                    AddQuote(block, keepQuotes);
                block.clear();
                continue;
            }
            line.assign(text);
            for (const char* tag : {"<i>", "</i>", "<I>", "</I>"})
                ZK_ReplaceAll(line, tag, "", false);
            StripSubtitleEnds(line);
            if (line.empty())
                continue;
            if (!block.empty())
                block += "\\n";
            block += line;
        }
        if (!block.empty())
            AddQuote(block, keepQuotes);
    }
    keepInMemory = keepQuotes;
    if (keepQuotes && quoteCount == 0)
        AddQuote("No active quotes found in srt file " + filePath + ".", true);
}
