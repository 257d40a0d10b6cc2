/*
 * Tests the std::string helpers: quote-aware tokenising from the front and from the back,
 * trimming, ASCII lowering, replacement with an escape rule and a length limit, number
 * conversions, and quote-text clean-up. AllTokens drives ZK_NextTokenStr the way a caller's loop
 * would, collecting tokens until it returns false. Each table row gives an input with its expected
 * tokens, result or value.
 */
#include "utility/zk_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Takes tokens off the front until the tokeniser says no more; also guards against a hang.
std::vector<std::string> AllTokens(std::string text, const std::string& separator)
{
    std::vector<std::string> tokens;
    std::string token;
    while (ZK_NextTokenStr(text, token, separator)) {
        tokens.push_back(token);
        // The loop gives up once it holds more than 100 tokens, so a tokeniser that never reports
        // the end fails the comparison instead of hanging.
        if (tokens.size() > 100)
            break;
    }
    EXPECT_TRUE(token.empty()) << "a false result empties the token";
    return tokens;
}

struct TokenCase
{
    std::string text;
    std::string separator;
    std::vector<std::string> tokens;
};

TEST(NextToken, SplitsOutsideQuotesAndTrims)
{
    // A blank-only text yields one empty token before the end. An empty text yields none. A
    // leading separator yields an empty first token.
    const std::vector<TokenCase> cases = {
        {"a|\"b|c\"|d", "|", {"a", "\"b|c\"", "d"}}, // quotes kept, separator inside kept
        {" x , y ", ",", {"x", "y"}},
        {"x,", ",", {"x"}}, // separator at the end: rest empty
        {",x", ",", {"", "x"}},
        {"   ", ",", {""}},             // blanks are not empty text
        {"a\"b,c", ",", {"a\"b,c"}},    // an open quote hides the rest
        {"a\"b\"c", "\"", {"a\"b\"c"}}, // a quote as separator never splits
        {"s1;;;s2;;; s3", ";;;", {"s1", "s2", "s3"}},
        {"a;;\"x;;;y\";;;b", ";;;", {"a;;\"x;;;y\"", "b"}},
        {"ab", ";;;", {"ab"}}, // shorter than the separator
        {"a;;", ";;;", {"a;;"}},
        {"a,b", "", {"a,b"}}, // empty separator: no split, no hang
        {"", ",", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AllTokens(c.text, c.separator), c.tokens) << "text [" << c.text << "] sep [" << c.separator << "]";
}

TEST(NextToken, CharacterFormLeavesTheRest)
{
    std::string text = " x , y ";
    std::string token;
    // The character form trims both the token and the rest, so " y " is left as "y".
    ASSERT_TRUE(ZK_NextToken(text, token, ','));
    EXPECT_EQ(token, "x");
    EXPECT_EQ(text, "y");
    text.clear();
    token = "stale";
    // An empty text gives false and clears the stale token.
    EXPECT_FALSE(ZK_NextToken(text, token, ','));
    EXPECT_EQ(token, "");
}

TEST(LastToken, SplitsFromTheEnd)
{
    struct Case
    {
        std::string text;
        char separator;
        std::string token, rest;
    };
    const std::vector<Case> cases = {
        {"a b c", ' ', "c", "a b"}, {"a \"b c\"", ' ', "\"b c\"", "a"}, {"a,", ',', "", "a"},
        {",a", ',', "a", ""},       {" solo ", ',', "solo", ""},
    };
    for (const auto& c : cases) {
        std::string text = c.text, token;
        ASSERT_TRUE(ZK_LastToken(text, token, c.separator)) << c.text;
        EXPECT_EQ(token, c.token) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }
    std::string empty, token = "x";
    EXPECT_FALSE(ZK_LastToken(empty, token, ','));
    EXPECT_EQ(token, "");
}

TEST(Trim, RemovesExactlyTheFourBlanks)
{
    std::string text = " \t\r\n\va b\f \r\n";
    ZK_Trim(text);
    // Only space, tab, CR and LF are removed. The \v and \f around "a b" survive.
    EXPECT_EQ(text, "\va b\f");
    text = " \t ";
    ZK_TrimBothEnds(text);
    EXPECT_EQ(text, "");
    text = "  a  ";
    // ZK_TrimRight leaves the leading blanks.
    ZK_TrimRight(text);
    EXPECT_EQ(text, "  a");
}

TEST(ToLower, AsciiCapitalsOnly)
{
    // '@' and '[' sit just before 'A' and just after 'Z' in ASCII, and they stay unchanged, as do
    // all bytes from 0x80 up.
    EXPECT_EQ(ZK_ToLower("AbZ@[\xC3\x84\x80\xFF"), "abz@[\xC3\x84\x80\xFF");
}

struct ReplaceCase
{
    std::string text, pattern, replacement;
    bool skipEscaped;
    std::string result;
    int count;
};

TEST(ReplaceAll, ResumesAfterReplacementAndHonoursEscapes)
{
    // With skipEscaped on, a match that follows a backslash is left alone. In the "\n\n" row, the
    // first pair at position 0 becomes a single backslash. The search resumes at index 1, and the
    // second pair now follows that backslash, so it is skipped: the count is 1 and the text is
    // "\\n".
    const std::vector<ReplaceCase> cases = {
        {"aaa", "a", "aa", false, "aaaaaa", 3}, // no recursion
        {"abcabc", "bc", "", false, "aa", 2},
        {"abc", "x", "y", false, "abc", 0},
        {"abc", "", "y", false, "abc", 0},        // empty pattern ends at once
        {"\\\\n", "\\n", "\n", true, "\\\\n", 0}, // escaped pair left alone
        {"x\\n", "\\n", "\n", true, "x\n", 1},
        {"\\n", "\\n", "\n", true, "\n", 1},      // at position 0 nothing stands before
        {"\\\\n", "\\n", "\n", false, "\\\n", 1}, // escape rule off
        {"a\\n", "\\n", "N", true, "aN", 1},
        {"\\n\\n", "\\n", "\\", true, "\\\\n", 1}, // the inserted backslash escapes the next pair
        {"x\\\\ny", "\\\\", "\\", true, "x\\ny", 1},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(ZK_ReplaceAll(text, c.pattern, c.replacement, c.skipEscaped), c.count) << c.text;
        EXPECT_EQ(text, c.result) << c.text;
    }
}

TEST(ReplaceAll, LargeTextInOnePass)
{
    std::string text;
    for (int i = 0; i < 200000; ++i)
        text += "line\n";
    // 200000 lines of five bytes each become six bytes each, because every "\n" turns into "\r\n".
    EXPECT_EQ(ZK_ReplaceAll(text, "\n", "\r\n", false), 200000);
    EXPECT_EQ(text.size(), 200000u * 6);
    EXPECT_EQ(text.substr(0, 12), "line\r\nline\r\n");
}

TEST(ReplaceAll, KeepsTheTextWithinTheLimitOrItsOwnLength)
{
    struct Case
    {
        std::string text, pattern, replacement;
        std::size_t limit;
        std::string result;
    };
    // The text may grow up to the limit or keep its own length, whichever is larger. "abcdef" with
    // a limit of 2 keeps six bytes, so "aabcdef" loses its final 'f'. In the UTF-8 row, "a" plus
    // two é would be five bytes. Under the limit of 4, only one é (two bytes) fits, giving three
    // bytes.
    const Case cases[] = {
        {"aaa", "a", "bb", 4, "bbbb"},
        {"aaa", "a", "bb", 6, "bbbbbb"},
        {"ab", "b", "\xC3\xA9\xC3\xA9", 4, "a\xC3\xA9"}, // never inside a character
        {"abcdef", "c", "C", 2, "abCdef"},               // no longer than it was
        {"xxxxxx", "x", "", 2, ""},
        {"abcdef", "a", "aa", 2, "aabcde"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        ZK_ReplaceAll(text, c.pattern, c.replacement, false, c.limit);
        EXPECT_EQ(text, c.result) << c.text << " at " << c.limit;
    }
}

TEST(Numbers, StringToLong)
{
    // Leading blanks and one sign are accepted, and reading stops at the first non-digit. "0x10"
    // reads as 0, "007" is decimal 7, and an overflowing value gives 0.
    const std::vector<std::pair<std::string, long>> cases = {
        {"12abc", 12}, {"abc", 0}, {" -7", -7},
        {"\t+42", 42}, {"+-1", 0}, {"--1", 0},
        {"", 0},       {"-", 0},   {"99999999999999999999999", 0},
        {"0x10", 0},   {"007", 7},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ZK_StringToLong(text), value) << text;
}

TEST(Numbers, ToText)
{
    EXPECT_EQ(ZK_LongToString(-1234567890123L), "-1234567890123");
    EXPECT_EQ(ZK_LongToString(LONG_MIN), std::to_string(LONG_MIN));
    EXPECT_EQ(ZK_IntToStringZeroPadded(5, 3), "005");
    // The width counts the sign, so -5 padded to 3 becomes "-05". A value wider than the width,
    // such as INT_MIN, is never cut.
    EXPECT_EQ(ZK_IntToStringZeroPadded(-5, 3), "-05");
    EXPECT_EQ(ZK_IntToStringZeroPadded(1234, 0), "1234");
    EXPECT_EQ(ZK_IntToStringZeroPadded(INT_MIN, 2), "-2147483648");
    // No fixed buffer: any width works.
    const std::string wide = ZK_IntToStringZeroPadded(7, 500);
    ASSERT_EQ(wide.size(), 500u);
    // A width of 500 gives 499 zeros followed by the 7.
    EXPECT_EQ(wide.find_first_not_of('0'), 499u);
}

TEST(CleanQuoteText, FixedReplacementsInOrder)
{
    // &lt;, &gt; and &quot; are decoded, but &amp; is kept. All four spellings of br become "\n",
    // but only when written as real tags. The curly apostrophe, the ellipsis and both dashes map
    // to ASCII, whether they arrive as UTF-8 sequences or as single Windows-1252 bytes.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a&lt;b", "a<b"},
        {"&lt;br/&gt;", "<br/>"}, // the tag is not turned into a line end
        {"x<br/>y<BR/>z<br />w<BR />", "x\ny\nz\nw\n"},
        {"&quot;hi&quot; &amp;", "\"hi\" &amp;"},
        {"it\xE2\x80\x99s\xE2\x80\xA6 a\xE2\x80\x94"
         "b\xE2\x80\x93"
         "c",
         "it's... a--b--c"},
        {"it\x92s\x85 a\x97"
         "b\x96"
         "c",
         "it's... a--b--c"}, // Windows-1252 text
    };
    for (const auto& [text, clean] : cases)
        EXPECT_EQ(ZK_CleanQuoteText(text), clean) << text;
}

} // namespace
