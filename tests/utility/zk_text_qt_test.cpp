/*
 * Tests the Qt-string text helpers: splitting at the first or last delimiter, whole-text
 * replacement, line-end normalising, backslash decoding, memo line joining, trimming and time
 * formatting. The table tests copy each input, call the helper in place, and compare both what is
 * left in the text and the output argument. Each failure message names its input case. The time
 * tests install a ScopedClockSource that returns a fixed local time, so the formatted output does
 * not depend on when the tests run.
 */
#include "utility/zk_text_qt.h"

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "platform/clock.h"

namespace {

TEST(SplitAtLastDelimiter, TailAfterTheLastDelimiter)
{
    struct Case
    {
        QString text, delimiters;
        bool trim;
        QString rest, tail;
    };
    // The delimiters form a set of characters. In the last case the last member found is the space
    // at index 3, so the rest is "a.b". The tail then starts two characters later (the set's
    // length) at index 5, which is the end, so the tail is empty.
    const std::vector<Case> cases = {
        {"C:\\dir\\file.txt", "\\", false, "C:\\dir", "file.txt"},
        {"file", "\\", false, "", "file"},
        {"name.", ".", false, "name", ""},
        {".ext", ".", false, "", "ext"},
        {" a |\tb\x02 ", "|", true, "a", "b"}, // controls trimmed too
        {"a.b c", ". ", false, "a.b", ""},     // tail skips as many characters as the set is long
    };
    for (const auto& c : cases) {
        QString text = c.text, tail;
        // ASSERT stops the whole test at the first case that reports no split.
        ASSERT_TRUE(ZK_SplitAtLastDelimiter(text, tail, c.delimiters, c.trim)) << c.text.toStdString();
        EXPECT_EQ(text, c.rest) << c.text.toStdString();
        EXPECT_EQ(tail, c.tail) << c.text.toStdString();
    }
    // An empty text gives false and empties the tail even though it held "x".
    QString empty, tail = "x";
    EXPECT_FALSE(ZK_SplitAtLastDelimiter(empty, tail, "\\", false));
    EXPECT_TRUE(tail.isEmpty());
}

TEST(SplitAtFirstDelimiter, HeadBeforeTheFirstDelimiter)
{
    QString text = "key = value = more", head;
    // With trim on, both pieces lose their blanks ("key " and " value = more"), and only the first
    // '=' splits.
    ASSERT_TRUE(ZK_SplitAtFirstDelimiter(text, head, "=", true));
    EXPECT_EQ(head, "key");
    EXPECT_EQ(text, "value = more");
    // A delimiter of several characters is skipped whole, so nothing is left after "a".
    text = "a::";
    ASSERT_TRUE(ZK_SplitAtFirstDelimiter(text, head, "::", false));
    EXPECT_EQ(head, "a");
    EXPECT_EQ(text, "");
    // Without a delimiter the whole text becomes the head and the text is emptied, yet the result
    // is still true.
    text = "none";
    ASSERT_TRUE(ZK_SplitAtFirstDelimiter(text, head, "=", false));
    EXPECT_EQ(head, "none");
    EXPECT_EQ(text, "");
    text = "abc"; // an empty delimiter is not found, so a caller's loop ends
    ASSERT_TRUE(ZK_SplitAtFirstDelimiter(text, head, "", false));
    EXPECT_EQ(head, "abc");
    EXPECT_EQ(text, "");
    // Only an empty text gives false, which is what ends a caller's loop.
    EXPECT_FALSE(ZK_SplitAtFirstDelimiter(text, head, "=", false));
}

TEST(ReplaceAllText, NoRecursionNoHangWholeText)
{
    struct Case
    {
        QString text, pattern, replacement, result;
        int count;
    };
    const std::vector<Case> cases = {
        {"aaa", "a", "aa", "aaaaaa", 3},
        {"\\\\n", "\\n", "\n", "\\\n", 1},                               // no escape rule here
        {"abc", "", "x", "abc", 0},                                      // empty pattern ends at once
        {"Abc", "a", "x", "Abc", 0},                                     // case-sensitive
        {QStringLiteral(u"a\0a"), "a", "b", QStringLiteral(u"b\0b"), 2}, // a NUL is an ordinary character
    };
    for (const auto& c : cases) {
        QString text = c.text;
        // The return value is the number of replacements made.
        EXPECT_EQ(ZK_ReplaceAllText(text, c.pattern, c.replacement), c.count) << c.text.toStdString();
        EXPECT_EQ(text, c.result) << c.text.toStdString();
    }
}

TEST(NormalizeLineEnds, AllLineEndsBecomeCrLf)
{
    QString text = "a\r\nb\nc\rd\n";
    ZK_NormalizeLineEnds(text);
    // Only a bare "\n" gains a "\r". The existing "\r\n" and the lone "\r" before d stay as they
    // are.
    EXPECT_EQ(text, "a\r\nb\r\nc\rd\r\n");
}

TEST(DecodeBackslashEscapes, PairsDecodeOnce)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {"\\n\\n", "\n\n"},  {"\\\\n", "\\n"}, // a decoded backslash starts no new pair
        {"\\q", "\\q"},      {"a\\", "a\\"},      {"\\r\\s\\t", "\r \t"},
        {"\\\\\\n", "\\\n"}, {"\\q\\n", "\\q\n"}, {"", ""},
    };
    for (const auto& [text, decoded] : cases) {
        QString value = text;
        ZK_DecodeBackslashEscapes(value);
        EXPECT_EQ(value, decoded) << text.toStdString();
    }
}

TEST(JoinMemoLines, SkipsEmptyAndCommentedLines)
{
    // The empty line and the line starting with two backslashes are dropped. The line holding a
    // single space is kept.
    const QStringList lines = {"a", "", "\\\\comment", " ", "c"};
    QString out;
    ZK_JoinMemoLines(out, lines, "|");
    EXPECT_EQ(out, "a| |c");
    out = "x";
    // When out already holds text, the separator is also put before the first appended line.
    ZK_JoinMemoLines(out, lines, "|");
    EXPECT_EQ(out, "x|a| |c");
}

TEST(TrimText, RemovesEverythingUpToTheSpace)
{
    // Controls below the space, including \x01 and \x1f, are removed from both ends along with
    // tab, CR and LF.
    EXPECT_EQ(ZK_TrimText(QString("\x01\t a b \r\n\x1f")), "a b");
    // U+00A0, the no-break space, lies above the space and is kept.
    EXPECT_EQ(ZK_TrimText(QString::fromUtf8("\xC2\xA0x")), QString::fromUtf8("\xC2\xA0x"));
    EXPECT_EQ(ZK_TrimText("  "), "");
}

// A local time on a winter day, so no daylight-saving change is near.
std::time_t LocalTime(int hour, int minute)
{
    std::tm when{};
    when.tm_year = 2024 - 1900;
    when.tm_mon = 0;
    when.tm_mday = 15;
    when.tm_hour = hour;
    when.tm_min = minute;
    // With -1, mktime decides for itself whether daylight saving applies.
    when.tm_isdst = -1;
    return std::mktime(&when);
}

TEST(FormatCurrentTime, TwelveHourFieldWithoutPadding)
{
    const struct
    {
        int hour, minute;
        const char* expected;
    } cases[] = {{0, 5, "12:05"}, {12, 30, "12:30"}, {13, 7, "1:07"}, {9, 0, "9:00"}};
    for (const auto& c : cases) {
        const std::time_t at = LocalTime(c.hour, c.minute);
        // Each loop pass installs a new clock source, and it is removed at the end of that pass.
        vl::ScopedClockSource clock([at] { return at; });
        EXPECT_EQ(ZK_FormatCurrentTime("%l:%M"), c.expected);
    }
}

TEST(FormatCurrentTime, CLocaleAndPlainText)
{
    const std::time_t at = LocalTime(13, 7);
    vl::ScopedClockSource clock([at] { return at; });
    // Day, month and AM/PM names use the C locale, and "%l%p" at 13:07 gives "1PM".
    EXPECT_EQ(ZK_FormatCurrentTime("%A %d %B %Y, %l%p"), "Monday 15 January 2024, 1PM");
    // Non-ASCII text in the format passes through unchanged.
    EXPECT_EQ(ZK_FormatCurrentTime(QString::fromUtf8("Zeit \xE2\x80\x94 %H")),
              QString::fromUtf8("Zeit \xE2\x80\x94 13"));
    EXPECT_EQ(ZK_FormatCurrentTime(""), "");
    // Longer than the classic 1023-byte limit: nothing is cut.
    const QString longFormat = QString("%Y").repeated(400);
    // The 400 copies of "%Y" make an 800-character format, and the result is 1600 characters long.
    EXPECT_EQ(ZK_FormatCurrentTime(longFormat), QString("2024").repeated(400));
}

} // namespace
