/*
 * The tokenisers scan for a separator outside double quotes, then cut the text there and trim both
 * sides, or move all of it into the token when none is found. ZK_ReplaceAll builds its result in
 * one pass and caps its length. ZK_CleanQuoteText chains ZK_ReplaceAll calls in a fixed order. The
 * number conversions return 0 or a plain formatted text rather than failing.
 */
#include "utility/zk_text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

#include "platform/text_encoding.h"

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Splits at position `at`, dropping `separatorLength` characters there; both sides trimmed.
void SplitAt(std::string& text, std::string& token, std::size_t at, std::size_t separatorLength)
{
    token = text.substr(0, at);
    text.erase(0, at + separatorLength);
    ZK_Trim(token);
    ZK_Trim(text);
}

void TakeWhole(std::string& text, std::string& token)
{
    // The moved-from string is cleared because a move leaves its contents unspecified.
    token = std::move(text);
    text.clear();
    ZK_Trim(token);
}

} // namespace

bool ZK_NextToken(std::string& text, std::string& token, char separator)
{
    return ZK_NextTokenStr(text, token, std::string(1, separator));
}

bool ZK_LastToken(std::string& text, std::string& token, char separator)
{
    if (text.empty()) {
        token.clear();
        return false;
    }
    bool insideQuotes = false;
    // Quote parity is counted from the right. Example: in a,"b,c" with ',' the comma inside the
    // quotes is passed over, so the token is "b,c" and the text is a.
    for (std::size_t i = text.size(); i-- > 0;) {
        if (text[i] == '"') {
            insideQuotes = !insideQuotes;
        } else if (!insideQuotes && text[i] == separator) {
            token = text.substr(i + 1);
            text.erase(i);
            ZK_Trim(token);
            ZK_Trim(text);
            return true;
        }
    }
    // With no separator outside quotes, the whole text becomes the token and the result is still
    // true.
    TakeWhole(text, token);
    return true;
}

bool ZK_NextTokenStr(std::string& text, std::string& token, const std::string& separator)
{
    if (text.empty()) {
        token.clear();
        return false;
    }
    // An empty separator would split off nothing at position 0 for ever: it finds no split point.
    const std::size_t n = separator.size();
    if (n > 0 && text.size() >= n) {
        bool insideQuotes = false;
        for (std::size_t p = 0; p + n <= text.size(); ++p) {
            if (text[p] == '"') {
                insideQuotes = !insideQuotes;
            } else if (!insideQuotes && text[p] == separator[0] && text.compare(p, n, separator) == 0) {
                // Example: "key = value" with "=" gives the token "key" and leaves the text
                // "value".
                SplitAt(text, token, p, n);
                return true;
            }
        }
    }
    TakeWhole(text, token);
    return true;
}

void ZK_Trim(std::string& text)
{
    std::size_t first = 0;
    while (first < text.size() && IsBlank(text[first]))
        ++first;
    text.erase(0, first);
    ZK_TrimRight(text);
}

void ZK_TrimBothEnds(std::string& text)
{
    ZK_Trim(text);
}

void ZK_TrimRight(std::string& text)
{
    std::size_t end = text.size();
    while (end > 0 && IsBlank(text[end - 1]))
        --end;
    text.erase(end);
}

std::string ZK_ToLower(const std::string& text)
{
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

int ZK_ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement, bool skipEscaped,
                  std::size_t maxLength)
{
    if (pattern.empty())
        return 0; // it would match everywhere and never finish
    // Escapes are only checked when the pattern itself starts with a backslash.
    const bool escapable = skipEscaped && pattern[0] == '\\';
    std::size_t from = 0;
    std::size_t match = text.find(pattern);
    if (match == std::string::npos)
        return 0;

    // One pass into a new text. `result` always holds the text before the current search position
    // as the in-place algorithm would have it, so its last character is the one before a match.
    std::string result;
    result.reserve(text.size());
    int count = 0;
    // Never longer than the limit, or than the text was: repeated replacements cannot multiply it.
    const std::size_t bound = std::max(maxLength, text.size());
    while (match != std::string::npos) {
        result.append(text, from, match - from);
        // Example with the pattern \n in the text x\\n: the match at index 2 follows a backslash
        // already in result, so only that one backslash is copied and the search goes on one
        // character later, leaving the text unchanged.
        if (escapable && !result.empty() && result.back() == '\\') {
            result += text[match];
            from = match + 1;
        } else {
            result += replacement;
            ++count;
            from = match + pattern.size();
        }
        // Searching stops as soon as the bound is exceeded, so nothing beyond the cut is replaced
        // or counted.
        if (result.size() > bound)
            break;
        match = text.find(pattern, from);
    }
    if (result.size() <= bound)
        result.append(text, from, std::string::npos);
    if (result.size() > bound)
        result.resize(vl::Utf8CutPosition(result, bound));
    text = std::move(result);
    return count;
}

long ZK_StringToLong(const std::string& text)
{
    std::size_t start = 0;
    while (start < text.size() && IsBlank(text[start]))
        ++start;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    // A plus sign is stepped over; "+-5" gives 0 and "+5" gives 5.
    if (first < last && *first == '+') { // from_chars takes a minus sign only
        ++first;
        if (first < last && *first == '-')
            return 0;
    }
    long value = 0;
    const auto [end, error] = std::from_chars(first, last, value, 10);
    (void)end;
    // Characters after the digits are ignored ("12abc" gives 12). No digits, or a value that
    // overflows long, gives 0.
    return error == std::errc() ? value : 0;
}

std::string ZK_LongToString(long value)
{
    return std::to_string(value);
}

std::string ZK_IntToStringZeroPadded(int value, int width)
{
    // The first call only measures. Example: 7 with width 3 makes "007" of length 3, and -7 with
    // width 3 makes "-07".
    const int length = std::snprintf(nullptr, 0, "%0*d", width, value);
    if (length < 0)
        return std::to_string(value); // a width beyond what printf can produce
    std::string text(static_cast<std::size_t>(length), '\0');
    // The size given includes room for the terminating null that snprintf writes at the string's
    // end.
    std::snprintf(text.data(), text.size() + 1, "%0*d", width, value);
    return text;
}

std::string ZK_CleanQuoteText(const std::string& text)
{
    std::string clean = text;
    ZK_ReplaceAll(clean, "&quot;", "\"", false);
    // Typographic characters: as characters in UTF-8 text, as Windows-1252 bytes in any other.
    if (vl::IsValidUtf8(clean)) {
        ZK_ReplaceAll(clean, "\xE2\x80\x99", "'", false);
        ZK_ReplaceAll(clean, "\xE2\x80\xA6", "...", false);
        ZK_ReplaceAll(clean, "\xE2\x80\x94", "--", false);
        ZK_ReplaceAll(clean, "\xE2\x80\x93", "--", false);
    } else {
        ZK_ReplaceAll(clean, "\x92", "'", false);
        ZK_ReplaceAll(clean, "\x85", "...", false);
        ZK_ReplaceAll(clean, "\x97", "--", false);
        ZK_ReplaceAll(clean, "\x96", "--", false);
    }
    for (const char* lineBreakTag : {"<br/>", "<BR/>", "<br />", "<BR />"})
        ZK_ReplaceAll(clean, lineBreakTag, "\n", false);
    // The &lt; and &gt; entities are decoded only after the tag step, so an escaped "&lt;br/&gt;"
    // stays visible as the text <br/> and does not become a line break.
    ZK_ReplaceAll(clean, "&lt;", "<", false);
    ZK_ReplaceAll(clean, "&gt;", ">", false);
    return clean;
}
