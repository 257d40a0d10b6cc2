#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/qt_strings.h"

namespace {

TEST(IsValidUtf8, AcceptsWellFormedRejectsTheRest)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"plain ascii", true},
        {"\xC3\xA9t\xC3\xA9", true}, // é
        {"\xE2\x80\x99", true},      // ’
        {"\xF0\x9F\x98\x80", true},  // U+1F600
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"caf\xE9", false},          // Windows-1252 é
        {"\x92", false},             // lone continuation byte
        {"\xC0\xAF", false},         // overlong slash
        {"\xE0\x80\xAF", false},     // overlong, three bytes
        {"\xF0\x80\x80\xAF", false}, // overlong, four bytes
        {"\xED\xA0\x80", false},     // surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xE2\x80", false},         // cut short
        {"\xC3"
         "A",
         false}, // lead without continuation
        {std::string("a\0b", 3), true},
    };
    for (const auto& [bytes, valid] : cases)
        EXPECT_EQ(vl::IsValidUtf8(bytes), valid) << bytes;
}

TEST(Windows1252ToUtf8, MapsEveryByte)
{
    EXPECT_EQ(vl::Windows1252ToUtf8("caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(vl::Windows1252ToUtf8("\x80\x85\x92\x96\x97\x9F"),
              "\xE2\x82\xAC\xE2\x80\xA6\xE2\x80\x99\xE2\x80\x93\xE2\x80\x94\xC5\xB8");
    EXPECT_EQ(vl::Windows1252ToUtf8("\x81\x8D\x8F\x90\x9D"), "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D");
    EXPECT_EQ(vl::Windows1252ToUtf8("\xA0\xFF"), "\xC2\xA0\xC3\xBF");
    // Every byte gives valid UTF-8.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_TRUE(vl::IsValidUtf8(vl::Windows1252ToUtf8(all)));
}

TEST(Utf8CutPosition, NeverSplitsACharacter)
{
    struct Case
    {
        std::string bytes;
        std::size_t limit;
        std::size_t cut;
    };
    const Case cases[] = {
        {"abc", 5, 3},
        {"abc", 3, 3},
        {"abc", 2, 2},
        {"a\xC3\xA9"
         "b",
         2, 1}, // inside é
        {"a\xC3\xA9"
         "b",
         3, 3},                      // after it
        {"\xF0\x9F\x98\x80z", 3, 0}, // inside a four-byte character
        {"\xF0\x9F\x98\x80z", 4, 4},
        {"caf\xE9s", 4, 4},             // Windows-1252: every byte is a character
        {"\x92\x92\x92\x92\x92", 4, 4}, // no character start to go back to
    };
    for (const Case& c : cases)
        EXPECT_EQ(vl::Utf8CutPosition(c.bytes, c.limit), c.cut) << c.bytes << " at " << c.limit;
}

TEST(TextCutPosition, LeavesOutACharacterOfAUtf8TextWholeAndCutsOtherTextsAtTheLimit)
{
    struct Case
    {
        std::string bytes; // with up to three bytes past the limit
        std::size_t limit;
        std::size_t cut;
    };
    const Case cases[] = {
        {"abc", 5, 3},
        {"abcd", 3, 3},
        {"a\xC3\xA9", 2, 1},          // inside a UTF-8 character
        {"a\xC3\xA9", 3, 3},          // after it
        {"ab\xF0\x9F\x98\x80", 4, 2}, // inside a four-byte character
        {"ab\xF0\x9F", 3, 3},         // the file ends inside it: no UTF-8 to keep
        {"\xE9\xE9\xC3\xA9", 3, 3},   // Windows-1252 before it
        {"ab\xE9t", 3, 3},            // a Windows-1252 e-acute last: a lead of nothing
        {"ab\xC3\xA9\xE9", 3, 2},     // UTF-8 up to the end of the character
        {"\xA9\xA9\xA9\xA9", 2, 2},   // no character start
    };
    for (const Case& c : cases)
        EXPECT_EQ(vl::TextCutPosition(c.bytes, c.limit), c.cut) << c.bytes << " at " << c.limit;
}

TEST(FindByteOrderMark, KnowsEveryMarkAndTellsUtf32LittleEndianFromUtf16)
{
    using namespace std::string_literals;
    using vl::TextEncoding;
    const std::vector<std::tuple<std::string, TextEncoding, std::size_t>> cases = {
        {"\xEF\xBB\xBFx", TextEncoding::Utf8, 3},
        {"\xFF\xFEx\0"s, TextEncoding::Utf16LittleEndian, 2},
        {"\xFE\xFF\0x"s, TextEncoding::Utf16BigEndian, 2},
        {"\xFF\xFE\0\0"s, TextEncoding::Utf32LittleEndian, 4},
        {"\0\0\xFE\xFF"s, TextEncoding::Utf32BigEndian, 4},
        {"\xFF\xFE", TextEncoding::Utf16LittleEndian, 2},    // a mark alone
        {"\xFF\xFE\0"s, TextEncoding::Utf16LittleEndian, 2}, // and one byte more
        {"\xEF\xBB", TextEncoding::Bytes, 0},
        {"\0\0\xFE"s, TextEncoding::Bytes, 0},
        {"caf\xE9", TextEncoding::Bytes, 0},
        {"", TextEncoding::Bytes, 0},
    };
    for (const auto& [bytes, encoding, length] : cases) {
        const vl::ByteOrderMark mark = vl::FindByteOrderMark(bytes);
        EXPECT_EQ(mark.encoding, encoding) << bytes;
        EXPECT_EQ(mark.length, length) << bytes;
    }
}

TEST(UnicodeToUtf8, ConvertsWholeOrInPiecesAndReplacesWhatIsNoCharacter)
{
    using namespace std::string_literals;
    using vl::TextEncoding;
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case
    {
        TextEncoding encoding;
        std::string bytes; // after the mark
        std::string text;
    };
    const Case cases[] = {
        {TextEncoding::Utf16LittleEndian, "A\0\xE9\0\xAC\x20"s, "A\xC3\xA9\xE2\x82\xAC"},
        {TextEncoding::Utf16BigEndian, "\0A\0\xE9\x20\xAC"s, "A\xC3\xA9\xE2\x82\xAC"},
        {TextEncoding::Utf16LittleEndian, "\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"}, // a surrogate pair
        {TextEncoding::Utf16BigEndian, "\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80"},
        {TextEncoding::Utf16LittleEndian, "\x3D\xD8x\0"s, fffd + "x"},       // a high surrogate alone
        {TextEncoding::Utf16LittleEndian, "\x3D\xD8\x3D\xD8"s, fffd + fffd}, // two of them, at the end
        {TextEncoding::Utf16LittleEndian, "\x00\xDEx\0"s, fffd + "x"},       // a low surrogate alone
        {TextEncoding::Utf16LittleEndian, "x\0y"s, "x" + fffd},              // an odd length
        {TextEncoding::Utf16LittleEndian, "", ""},
        {TextEncoding::Utf32LittleEndian, "A\0\0\0\x00\xF6\x01\0"s, "A\xF0\x9F\x98\x80"},
        {TextEncoding::Utf32BigEndian, "\0\0\0A\0\x01\xF6\x00"s, "A\xF0\x9F\x98\x80"},
        {TextEncoding::Utf32LittleEndian, "\x00\xD8\0\0"s, fffd},                      // a surrogate
        {TextEncoding::Utf32LittleEndian, "\0\0\x11\0\xFF\xFF\xFF\xFF"s, fffd + fffd}, // beyond U+10FFFF
        {TextEncoding::Utf32LittleEndian, "A\0\0\0B\0\0"s, "A" + fffd},                // cut short
    };
    for (const Case& c : cases) {
        std::string whole;
        vl::UnicodeToUtf8 converter(c.encoding);
        converter.Append(c.bytes, whole);
        converter.Finish(whole);
        EXPECT_EQ(whole, c.text) << c.text;
        // Byte by byte gives the same text.
        std::string pieces;
        vl::UnicodeToUtf8 bytewise(c.encoding);
        for (const char b : c.bytes)
            bytewise.Append(std::string_view(&b, 1), pieces);
        bytewise.Finish(pieces);
        EXPECT_EQ(pieces, c.text) << c.text;
    }
    // The text of a whole file: converted after a UTF-16 or UTF-32 mark, a UTF-8 mark left out.
    EXPECT_EQ(vl::TextOfFile("\xFF\xFE\0\0A\0\0\0"s), "A");
    EXPECT_EQ(vl::TextOfFile("\xFE\xFF\0A"s), "A");
    EXPECT_EQ(vl::TextOfFile("\xEF\xBB\xBF\xFF\xFE"), "\xFF\xFE");
    EXPECT_EQ(vl::TextOfFile("caf\xE9"), "caf\xE9");
}

TEST(QtStrings, ToQStringFallsBackToWindows1252)
{
    EXPECT_EQ(vl::ToQString("\xC3\xA9"), QString(QChar(0xE9)));
    EXPECT_EQ(vl::ToQString("\xE9"), QString(QChar(0xE9)));
    EXPECT_EQ(vl::ToQString("\x93quoted\x94"), QString::fromUtf8("\xE2\x80\x9Cquoted\xE2\x80\x9D"));
    EXPECT_EQ(vl::ToQString(std::string("a\0b", 3)).size(), 3);
    EXPECT_EQ(vl::ToStdString(QString::fromUtf8("\xE2\x80\x94")), "\xE2\x80\x94");
    EXPECT_EQ(vl::ToStdString(vl::ToQString("\xE9")), "\xC3\xA9");
}

} // namespace
