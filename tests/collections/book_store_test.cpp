/*
 * Exercises BookStore's readers for plain-text quote books, WikiQuotes XML collections (.xwqs),
 * SRT subtitles and UTF-16 or UTF-32 text, and its export back to text. Most tests write bytes
 * into a TempFolder and load them three ways. A full read, LoadFile(path, true, true), keeps the
 * quotes. A count-only read, (false, true), must report the same quoteCount while holding nothing.
 * A header pass, (false, false), reads the title and fields. TextLineReader is also driven
 * directly and checked against TextOfFile's conversion of the whole file, and export tests load
 * the files they write back in.
 */
#include "collections/book_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "collections/text_line_reader.h"
#include "platform/text_encoding.h"
#include "tests/support/temp_folder.h"

namespace {

using vl::test::TempFolder;
using Quotes = std::vector<std::string>;

// Binary mode keeps CR LF pairs as written, so export tests can compare exact bytes.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A full read, checked against the count-only read and the header pass of the same file.
struct TextCase
{
    // Bytes written to the file as they stand, invalid UTF-8 included.
    const char* content;
    // Quotes the full read must keep; their number is also the count the count-only read must
    // report.
    Quotes quotes;
    // For these header-less books the header pass counts quotes only up to 2: three quotes give 2,
    // one gives 1 and none gives 0.
    int headerPassCount;
};

// Outside "%" blocks each non-empty line is a quote. Inside a block, lines join with a space, but
// an empty line or a line starting with blanks joins with the two characters backslash and n, and
// a line holding only a literal backslash-n becomes that break itself. Lines starting "//" are
// comments while a lone "/" is text, "%%" also separates, and blank-only lines inside a block
// vanish.
TEST(TextBook, FormatTable)
{
    const TextCase cases[] = {
        {"one\ntwo\nthree\n", {"one", "two", "three"}, 2},
        {"only\n", {"only"}, 1},
        {"  \nx\n\ny", {"  ", "x", "y"}, 2}, // blanks are a quote, an empty line is not
        {"a\nb\n%\n", {"a b"}, 1},           // a lone "%" at the end joins everything before it
        {"%\nFirst line\nsecond line\n%\nAlone\n", {"First line second line", "Alone"}, 2},
        {"%\nFirst line\n\nsecond line\n%\nAlone", {"First line\\nsecond line", "Alone"}, 2},
        {"%\nFirst line\n  second line\n%", {"First line\\n  second line"}, 1},
        {"%\nFirst line\n\\n\nsecond\n%", {"First line\\nsecond"}, 1},
        {"%%\na\n% \nb\n%%\nc", {"a % b", "c"}, 2}, // "% " is text, not a separator
        {"%\n\n\n%\n  x  \t\n%\n", {"x"}, 1},       // empty blocks count nothing
        {"%\na\n%\nb\n%\nc\n%\n", {"a", "b", "c"}, 2},
        {"//comment\n/\n//\nq\n", {"/", "q"}, 2},
        {"%\n//c\nx\n//d\ny\n%", {"x y"}, 1},
        {"a\r\nb\r\n\r\nc", {"a", "b", "c"}, 2},                 // CR LF ends a line
        {"a\rb\rc\r", {"a\rb\rc\r"}, 1},                         // a lone CR does not
        {"q1\nSagelantern|X|Y\n", {"q1", "Sagelantern|X|Y"}, 2}, // a marker after a quote is a quote
        {"", {}, 0},
        {"\n\n\n", {}, 0},
        {"caf\xE9\n\xFF\xFE\n", {"caf\xE9", "\xFF\xFE"}, 2}, // not UTF-8: kept as bytes
    };
    TempFolder folder;
    int n = 0;
    for (const TextCase& c : cases) {
        // Each case gets its own file name, so no load can see the bytes of an earlier case.
        const std::string path = folder.Write("book" + std::to_string(n++) + ".txt", c.content);
        BookStore full;
        // Full read: quotes held and keepInMemory set.
        full.LoadFile(path, true, true);
        EXPECT_EQ(full.quotes, c.quotes) << c.content;
        EXPECT_EQ(full.quoteCount, static_cast<int>(c.quotes.size())) << c.content;
        EXPECT_TRUE(full.keepInMemory);
        BookStore counted;
        // Count-only read: the same count as the full read, with nothing kept and keepInMemory
        // off.
        counted.LoadFile(path, false, true);
        EXPECT_EQ(counted.quoteCount, static_cast<int>(c.quotes.size())) << c.content;
        EXPECT_TRUE(counted.quotes.empty());
        EXPECT_FALSE(counted.keepInMemory);
        BookStore header;
        // Header pass: the capped count that headerPassCount gives, and still no quotes held.
        header.LoadFile(path, false, false);
        EXPECT_EQ(header.quoteCount, c.headerPassCount) << c.content;
        EXPECT_TRUE(header.quotes.empty());
    }
}

// A header line starts with a marker and splits at "|" into title, meta info, url and one extra
// field, in that order; the quotes follow it.
TEST(TextBook, HeaderLine)
{
    TempFolder folder;
    const std::string path = folder.Write("great.txt", "QzQuoteFile|Great Minds|Sayings|x|y\nq1\nq2\nq3\n");
    BookStore full;
    full.LoadFile(path, true, true);
    EXPECT_EQ(full.GetTitle(), "Great Minds");
    EXPECT_EQ(full.GetMetaInfo(), "Sayings");
    EXPECT_EQ(full.url, "x");
    EXPECT_EQ(full.GetExtraHeaderField(), "y");
    EXPECT_EQ(full.quotes, (Quotes{"q1", "q2", "q3"}));
    EXPECT_EQ(full.GetPath(), path);

    // With a header present the header pass stops after the fields and counts no quotes, unlike
    // the header-less books of FormatTable.
    BookStore header;
    header.LoadFile(path, false, false);
    EXPECT_EQ(header.GetTitle(), "Great Minds");
    EXPECT_EQ(header.quoteCount, 0);
    EXPECT_FALSE(header.keepInMemory);

    // A short header empties the fields it lacks; quotes protect a "|".
    BookStore shortHeader;
    // Blanks around the bar are trimmed, and a "|" inside double quotes stays in the title
    // together with the quote marks. Fields the line lacks become empty rather than keeping their
    // defaults.
    shortHeader.LoadFile(folder.Write("short.txt", "Sagelantern | \"A|B\" \n%\nq\n%\n"), true, true);
    EXPECT_EQ(shortHeader.GetTitle(), "\"A|B\"");
    EXPECT_EQ(shortHeader.GetMetaInfo(), "");
    EXPECT_EQ(shortHeader.url, "");
    EXPECT_EQ(shortHeader.quotes, (Quotes{"q"}));

    // Without a header the title is the file name and the defaults stand.
    BookStore plain;
    // The file-name title and the default texts appear even on a header pass.
    plain.LoadFile(folder.Write("plain.txt", "q\n"), false, false);
    EXPECT_EQ(plain.GetTitle(), "plain.txt");
    EXPECT_EQ(plain.GetMetaInfo(), "No meta info found in this quote file.");
    EXPECT_EQ(plain.url, "No url found for this quote file.");
}

TEST(TextBook, ByteOrderMarkIsSkipped)
{
    TempFolder folder;
    // The UTF-8 byte-order mark stands before the marker; if it were not skipped the marker would
    // not match and the header line would become a quote.
    const std::string path = folder.Write("bom.txt", "\xEF\xBB\xBFQzQuoteFile|T|M\n%\nq\n%\n");
    BookStore full;
    full.LoadFile(path, true, true);
    EXPECT_EQ(full.GetTitle(), "T");
    EXPECT_EQ(full.quotes, (Quotes{"q"}));
}

// Files that cannot be read leave an empty book whose title is still the file name.
TEST(TextBook, UnreadableInputs)
{
    TempFolder folder;
    BookStore missing;
    // A missing text file gives no quotes, no error quote and keepInMemory off, though a full read
    // was asked for.
    missing.LoadFile(folder / "missing.txt", true, true);
    EXPECT_EQ(missing.quoteCount, 0);
    EXPECT_FALSE(missing.keepInMemory);
    EXPECT_EQ(missing.GetTitle(), "missing.txt");
    EXPECT_EQ(missing.GetPath(), folder / "missing.txt");

    BookStore aFolder;
    // A folder whose name ends in ".txt" reads like a missing file.
    aFolder.LoadFile(folder.MakeFolder("dir.txt"), true, true);
    EXPECT_EQ(aFolder.quoteCount, 0);

    // Binary bytes, NULs included, become lines like any other.
    std::string binary;
    // A fixed seed makes the 200000 random bytes the same on every run, so any failure repeats.
    std::mt19937 generator(7);
    for (int i = 0; i < 200000; ++i)
        binary += static_cast<char>(generator() & 0xFF);
    const std::string binaryPath = folder.Write("binary.txt", binary);
    BookStore read;
    read.LoadFile(binaryPath, true, true);
    EXPECT_GT(read.quoteCount, 0);
    // Whatever lines the bytes make, the count must equal the number of quotes held.
    EXPECT_EQ(read.quoteCount, static_cast<int>(read.quotes.size()));

    // A 10 MiB line with no final line break must come back as one quote of full length, so the
    // reader has to grow its buffer rather than cut the line.
    const std::string longLine(10 * 1024 * 1024, 'x');
    BookStore longBook;
    longBook.LoadFile(folder.Write("long.txt", longLine), true, true);
    ASSERT_EQ(longBook.quotes.size(), 1u);
    EXPECT_EQ(longBook.quotes[0].size(), longLine.size());
}

// Only the exact lower-case ".xwqs" picks the XML reader. "Book.XWQS" is a text book, so its
// broken XML is simply a one-line quote.
TEST(TextBook, ReaderChosenByExactExtension)
{
    TempFolder folder;
    BookStore upper;
    upper.LoadFile(folder.Write("Book.XWQS", "<broken"), true, true);
    EXPECT_EQ(upper.quotes, (Quotes{"<broken"}));
    BookStore lower;
    const std::string path = folder.Write("Book.xwqs", "<broken");
    lower.LoadFile(path, true, true);
    // A failed XML load makes its error message, naming the path, the book's only quote.
    EXPECT_EQ(lower.quotes, (Quotes{"ERROR: Failed to load file doc from wikiquotes file '" + path + "'."}));
}

// GetQuote reloads a book whose quotes were dropped, and keeps them afterwards.
TEST(TextBook, QuoteOutsideTheBook)
{
    TempFolder folder;
    BookStore book;
    book.LoadFile(folder.Write("b.txt", "a\nb\n"), false, false);
    book.DropQuotes();
    EXPECT_EQ(book.GetQuote(1), "b"); // loads and keeps
    EXPECT_TRUE(book.keepInMemory);
    // An index past the end or below zero gives a message holding that index instead of a quote.
    EXPECT_EQ(book.GetQuote(2), "quotes could not be loaded (#2).");
    EXPECT_EQ(book.GetQuote(-1), "quotes could not be loaded (#-1).");
    // Clear forgets both the count and the kept state.
    book.Clear();
    EXPECT_EQ(book.quoteCount, 0);
    EXPECT_FALSE(book.keepInMemory);
    // EnsureLoaded(false) on a cleared book leaves keepInMemory off.
    book.EnsureLoaded(false);
    EXPECT_FALSE(book.keepInMemory);
}

// Debian's fortune files are "%" books: every entry of strfile's index is one quote.
TEST(TextBook, LongBooksReadTheSameAcrossBufferEdges)
{
    // The reader takes a small first bite and larger ones later, and goes back to the start of a
    // book at its first "%": books whose first "%" or header stands before, at and far beyond
    // those edges, with long lines and CR LF, read into the same quotes.
    TempFolder folder;
    int n = 0;
    // Leads from 10 to 200000 bytes put the first "%" before 4096 bytes, on either side of it and
    // far beyond it.
    for (const std::size_t lead : {10u, 4090u, 4096u, 5000u, 70000u, 200000u}) {
        // Each length is tried with LF and with CR LF line ends, so a CR LF pair may fall across
        // the edge of a read.
        for (const char* end : {"\n", "\r\n"}) {
            const std::string first(lead, 'a');
            // At twice the lead plus 7 bytes, the middle line is always longer than all the text
            // before it.
            const std::string longLine(lead * 2 + 7, 'b');
            // The book holds a header, one line, "%", the long line, "%" and "last": three quotes,
            // with the line before the first "%" standing alone.
            const std::string text = "QzQuoteFile|T|M|U|W" + std::string(end) + first + end + "%" + end + longLine +
                                     end + "%" + end + "last" + end;
            const std::string path = folder.Write("long" + std::to_string(n++) + ".txt", text);
            BookStore full;
            full.LoadFile(path, true, true);
            // The quotes must match however the read edges fall.
            EXPECT_EQ(full.quotes, (Quotes{first, longLine, "last"})) << lead;
            BookStore counted;
            counted.LoadFile(path, false, true);
            EXPECT_EQ(counted.quoteCount, 3) << lead;
            BookStore header;
            header.LoadFile(path, false, false);
            // The header pass must find the title however far away the first "%" is.
            EXPECT_EQ(header.GetTitle(), "T") << lead;
        }
    }
}

// A full system fortune file must give one quote per entry of its index.
TEST(TextBook, FortuneFilesReadAsMultiLineBooks)
{
    const std::string fortunes = "/usr/share/games/fortunes/fortunes";
    std::ifstream index(fortunes + ".dat", std::ios::binary);
    // The test needs the installed fortune files and is skipped without them.
    if (!index)
        GTEST_SKIP() << "fortunes-min is not installed";
    unsigned char header[8] = {};
    index.read(reinterpret_cast<char*>(header), sizeof header);
    // Bytes 4 to 7 of the index, taken most significant first, give the number of entries.
    const std::uint32_t entries = (std::uint32_t{header[4]} << 24) | (header[5] << 16) | (header[6] << 8) | header[7];
    BookStore book;
    book.LoadFile(fortunes, true, true);
    EXPECT_EQ(book.quoteCount, static_cast<int>(entries));
    for (const std::string& quote : book.quotes) {
        EXPECT_FALSE(quote.empty());
        // Lines inside a quote are joined with spaces or escapes, so no quote may hold a raw line
        // feed.
        EXPECT_EQ(quote.find('\n'), std::string::npos);
    }
    BookStore counted;
    counted.LoadFile(fortunes, false, true);
    // The count-only read must agree with the full read on this large "%" book.
    EXPECT_EQ(counted.quoteCount, book.quoteCount);
}

// --- WikiQuotes collections ---

const char* const kCollection = R"(<?xml version="1.0" encoding="utf-8"?>
<ArrayOfQuotePage>
  <QuotePage>
    <Selected>false</Selected>
    <Items><SelectableQuote><Text>not chosen</Text></SelectableQuote></Items>
  </QuotePage>
  <QuotePage>
    <Title>ignored</Title>
    <Items>
      <SelectableQuote><Selected>true</Selected><Text>  First  </Text>
        <AdditionalInformation>Someone</AdditionalInformation></SelectableQuote>
      <SelectableQuote><Selected>false</Selected><Text>unselected</Text></SelectableQuote>
      <SelectableQuote><Text></Text></SelectableQuote>
      <SelectableQuote><Selected/><Text>a&amp;lt;b x&lt;br/&gt;y it’s &amp;quot;q&amp;quot;</Text></SelectableQuote>
    </Items>
    <Items><SelectableQuote><Text>Second items</Text></SelectableQuote></Items>
  </QuotePage>
</ArrayOfQuotePage>
)";

// A page whose Selected is false is skipped whole. In the other pages every quote counts unless
// its Selected is false or its text is empty, and an empty Selected element counts as selected.
// Texts are trimmed, and an AdditionalInformation is appended after a line break and " - ".
// Entities are decoded twice, so "&amp;lt;" ends as "<" and a "<br/>" becomes a line break. The
// curly apostrophe becomes a plain one, and a second Items block of the same page counts too.
TEST(WikiQuotesBook, SelectedQuotesWithTheirInformation)
{
    TempFolder folder;
    const std::string path = folder.Write("coll.xwqs", kCollection);
    BookStore book;
    book.LoadFile(path, true, true);
    EXPECT_EQ(book.quotes, (Quotes{"First\n - Someone", "a<b x\ny it's \"q\"", "Second items"}));
    // The title names the file, not the page's Title element.
    EXPECT_EQ(book.GetTitle(), "WikiQuotes collection: 'coll.xwqs'");
    EXPECT_EQ(book.GetMetaInfo(), "");
    EXPECT_FALSE(book.url.empty());
    EXPECT_EQ(book.GetExtraHeaderField().rfind("https://", 0), 0u);
    EXPECT_TRUE(book.keepInMemory);

    BookStore counted;
    counted.LoadFile(path, false, true);
    // The count-only read finds the same three quotes without keeping them.
    EXPECT_EQ(counted.quoteCount, 3);
    EXPECT_TRUE(counted.quotes.empty());
    BookStore header;
    header.LoadFile(path, false, false);
    // The header pass counts nothing here either, but it still sets the title.
    EXPECT_EQ(header.quoteCount, 0);
    EXPECT_EQ(header.GetTitle(), "WikiQuotes collection: 'coll.xwqs'");
}

// Every load failure returns false and leaves one error quote naming the path, whether or not
// quotes are kept.
TEST(WikiQuotesBook, FailuresBecomeTheOneQuote)
{
    TempFolder folder;
    std::string deep;
    // 200000 nested open tags, none of them closed.
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    struct Case
    {
        const char* name;
        std::string content;
        const char* message;
    };
    // Each message is the text the error quote must start with.
    const Case cases[] = {
        {"broken.xwqs", "<ArrayOfQuotePage><QuotePage></ArrayOfQuotePage>", "ERROR: Failed to load file doc"},
        {"empty.xwqs", "", "ERROR: Failed to load file doc"},
        {"binary.xwqs", std::string("\0\1\2\xFF<<>>", 8), "ERROR: Failed to load file doc"},
        {"deep.xwqs", deep, "ERROR: Failed to load file doc"},
        // A UTF-8 character cut off by the end of the document.
        {"cut.xwqs", "<?xml version=\"1.0\"?><ArrayOfQuotePage><QuotePage>x\xE2", "ERROR: Failed to load file doc"},
        {"nul.xwqs", std::string("<ArrayOfQuotePage/>\0<x>", 24), ""},
        {"root.xwqs", "<?xml version=\"1.0\"?><QuotePages/>",
         "ERROR: Failed to find expected root node 'ArrayOfQuotePage'"},
    };
    for (const Case& c : cases) {
        const std::string path = folder.Write(c.name, c.content);
        // An empty message marks the one case that must load with success.
        if (*c.message == 0) { // read as far as the first NUL byte, as TinyXML's loader does
            BookStore book;
            EXPECT_TRUE(book.LoadWikiQuotesFile(path, true, true)) << c.name;
            continue;
        }
        // Whether quotes are kept or not, the count stays 1 and keepInMemory follows the flag; the
        // message text can only be checked when it is kept.
        for (const bool keep : {true, false}) {
            BookStore book;
            EXPECT_FALSE(book.LoadWikiQuotesFile(path, keep, keep));
            EXPECT_EQ(book.quoteCount, 1) << c.name;
            EXPECT_EQ(book.keepInMemory, keep);
            if (keep) {
                ASSERT_EQ(book.quotes.size(), 1u);
                // rfind from position 0 tests that the quote starts with the message.
                EXPECT_EQ(book.quotes[0].rfind(c.message, 0), 0u) << book.quotes[0];
                EXPECT_NE(book.quotes[0].find(path), std::string::npos);
            }
        }
    }
    BookStore missing;
    // Unlike a missing text book, a missing collection gives the load error as its quote.
    missing.LoadFile(folder / "missing.xwqs", true, true);
    EXPECT_EQ(missing.quotes,
              (Quotes{"ERROR: Failed to load file doc from wikiquotes file '" + folder / "missing.xwqs" + "'."}));
}

// A valid collection with no selected quotes loads with success and one informational quote.
TEST(WikiQuotesBook, NothingSelected)
{
    TempFolder folder;
    // The file starts with a UTF-8 byte-order mark, which the parser must accept.
    const std::string path = folder.Write("none.xwqs", "\xEF\xBB\xBF<ArrayOfQuotePage><QuotePage/></ArrayOfQuotePage>");
    BookStore book;
    EXPECT_TRUE(book.LoadWikiQuotesFile(path, true, true));
    EXPECT_EQ(book.quotes, (Quotes{"No active quotes found in wikiquotes file " + path + "."}));
    EXPECT_EQ(book.quoteCount, 1);
    BookStore counted;
    counted.LoadFile(path, false, true);
    // The count-only read reports 0, because only a full read holds the informational quote.
    EXPECT_EQ(counted.quoteCount, 0);
}

// --- Subtitles ---

TEST(SubtitleBook, FormatTable)
{
    // The table's rules are these. Index and timing lines are dropped. A line starting with a
    // digit is dropped and ends the subtitle, and so does a line of one character. Tags, a leading
    // "- " and trailing dots are removed, and the lines of one subtitle join with a backslash-n
    // escape. Some non-ASCII characters are stripped from the ends of a line, while those inside
    // it stay.
    struct Case
    {
        const char* content;
        Quotes quotes;
    };
    const Case cases[] = {
        {"1\n00:00:01,000 --> 00:00:02,000\n<i>Hello.</i>\n- Yes...\n\n", {"Hello\\nYes"}},
        {"1\n00:00:01,000 --> 00:00:02,000\nBefore\n10 years later\nAfter\n", {"Before", "After"}},
        {"\xEF\xBB\xBF"
         "1\r\n00:00:01,000 --> 00:00:02,000\r\nHi there\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\n"
         "<I>Bye</I>\r\n",
         {"Hi there", "Bye"}},
        {"Caf\xE9\n", {"Caf"}},     // Windows-1252: the byte 0xE9 goes
        {"Caf\xC3\xA9\n", {"Caf"}}, // UTF-8: the whole character goes
        {"\xE2\x99\xAA la la \xE2\x99\xAA\n", {"la la"}},
        {"na\xC3\xAFve \xC2\xA9\n", {"na\xC3\xAFve \xC2\xA9"}}, // inside, and U+00A9, stay
        {"\xC2\xAA\xC2\xAAx\n", {"x"}},
        {"x\xA9\n", {"x\xA9"}}, // Windows-1252: 0xA9 stays at the end, 0xAA goes
        {"x\xAA\n", {"x"}},
        // A lone three- or four-byte character is one character: it ends the subtitle. Two of them
        // are text that strips to nothing, which is ignored.
        {"Ab\n\xE2\x99\xAA\nCd\n", {"Ab", "Cd"}},
        {"Ab\n\xF0\x9F\x98\x80\nCd\n", {"Ab", "Cd"}},
        {"Ab\n\xE2\x99\xAA\xE2\x99\xAA\nCd\n", {"Ab\\nCd"}},
        {"a\nxy\nz\nvw\n", {"xy", "vw"}}, // one character ends a subtitle
        {"\xC3\xA9\nok\n", {"ok"}},
        {"// note\nAb\nCd\n//\nEf\n", {"Ab\\nCd", "Ef"}},
        {"...\n---\n", {}},
        {"", {}},
    };
    TempFolder folder;
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = folder.Write("s" + std::to_string(n++) + ".srt", c.content);
        BookStore counted;
        counted.LoadFile(path, false, true);
        EXPECT_EQ(counted.quoteCount, static_cast<int>(c.quotes.size())) << c.content;
        BookStore full;
        full.LoadFile(path, true, true);
        const Quotes expected =
            c.quotes.empty() ? Quotes{"No active quotes found in srt file " + path + "."} : c.quotes;
        EXPECT_EQ(full.quotes, expected) << c.content;
        for (const std::string& quote : full.quotes)
            EXPECT_TRUE(vl::IsValidUtf8(quote) || !vl::IsValidUtf8(c.content)) << c.content;
    }
}

// The header pass names the book after the file with " (srt subtitles)" and leaves meta info and
// url empty.
TEST(SubtitleBook, HeaderPassAndMissingFile)
{
    TempFolder folder;
    BookStore header;
    header.LoadFile(folder.Write("film.srt", "1\n00:00:01,000 --> 00:00:02,000\nHello\n"), false, false);
    EXPECT_EQ(header.quoteCount, 0);
    EXPECT_EQ(header.GetTitle(), "film.srt (srt subtitles)");
    EXPECT_EQ(header.GetMetaInfo(), "");
    EXPECT_EQ(header.url, "");
    BookStore missing;
    // A missing subtitle file gives neither quotes nor a message.
    missing.LoadFile(folder / "gone.srt", true, true);
    EXPECT_EQ(missing.quoteCount, 0);
    EXPECT_TRUE(missing.quotes.empty());
}

// --- Books in UTF-16 and UTF-32 ---

// The text after a byte-order mark of the encoding (U+FEFF, written like any character).
std::string Encoded(const std::u32string& text, vl::TextEncoding encoding)
{
    // The bytes are built by hand, without the converter under test; UTF-32 takes 4 bytes per unit
    // and UTF-16 takes 2.
    const bool wide = encoding == vl::TextEncoding::Utf32LittleEndian || encoding == vl::TextEncoding::Utf32BigEndian;
    const bool big = encoding == vl::TextEncoding::Utf16BigEndian || encoding == vl::TextEncoding::Utf32BigEndian;
    const int length = wide ? 4 : 2;
    std::string out;
    // Writes one code unit low byte first, or high byte first for big-endian. The cast keeps the
    // low 8 bits of each shift, so 0x5B57 in UTF-16BE gives 0x5B and then 0x57.
    const auto put = [&](std::uint32_t unit) {
        for (int i = 0; i < length; ++i)
            out += static_cast<char>(unit >> (8 * (big ? length - 1 - i : i)));
    };
    // U+FEFF goes first, so every file opens with the byte-order mark of its encoding.
    for (const char32_t c : U"\uFEFF" + text) {
        // In UTF-16 a character above U+FFFF becomes a surrogate pair: U+1F600 minus 0x10000 is
        // 0xF600, which gives 0xD83D and 0xDE00.
        if (!wide && c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            // Everything else, lone surrogates included, is written as one unit, which lets the
            // random test feed invalid UTF-16.
            put(c);
        }
    }
    return out;
}

std::string Utf8(const std::u32string& text)
{
    // Builds the expected UTF-8 bytes of a quote from its characters.
    std::string out;
    for (const char32_t c : text)
        vl::AppendUtf8(out, c);
    return out;
}

// Each book is written in all four encodings and then read fully, counted and, where a title is
// given, header-read. It is then read again with its last byte cut off, and once more as a file
// that holds only its byte-order mark.
TEST(UnicodeBooks, EveryMarkAndFormatReadsAsTheSameText)
{
    // Many lines before the first "%" make the reader refill, carry code units across reads and
    // read the file again from its start.
    const std::u32string line(20, U'\u5B57');
    // Lines before the first "%" join into one quote with spaces, so longQuote is the 300 lines
    // joined, and the reader only learns this on reaching the "%".
    std::u32string longText;
    std::u32string longQuote;
    for (int i = 0; i < 300; ++i) {
        longText += line + U"\n";
        longQuote += (i > 0 ? U" " : U"") + line;
    }
    struct Case
    {
        // The extension that picks the reader: txt, srt or xwqs.
        const char* extension;
        std::u32string text;
        std::vector<std::u32string> quotes;
        // Cutting the last byte leaves half a code unit, which becomes U+FFFD at the end of the
        // last quote.
        std::vector<std::u32string> cutShort; // the file without its last byte
        // The expected title as UTF-8 bytes, or null to skip the header pass.
        const char* title;
        // Null means that a file holding only its mark gives no quotes at all.
        const char* markAlone; // the start of the one quote of a file that is its mark alone
    };
    const Case cases[] = {
        {"txt",
         U"QzQuoteFile|Gr\u00FC\u00DFe|M\r\n%\r\nEin Zitat, \U0001F600\r\nzwei\r\n%\r\nAlone",
         {U"Ein Zitat, \U0001F600 zwei", U"Alone"},
         {U"Ein Zitat, \U0001F600 zwei", U"Alon\uFFFD"},
         "Gr\xC3\xBC\xC3\x9F"
         "e",
         nullptr},
        {"txt", longText + U"%\nlast", {longQuote, U"last"}, {longQuote, U"las\uFFFD"}, nullptr, nullptr},
        {"srt",
         U"1\r\n00:00:01,000 --> 00:00:02,000\r\n<i>Gr\u00FC\u00DFe.</i>\r\n- Ja...\r\n\r\n2\r\n"
         U"00:00:03,000 --> 00:00:04,000\r\nbis bald",
         {U"Gr\u00FC\u00DFe\\nJa", U"bis bald"},
         {U"Gr\u00FC\u00DFe\\nJa", U"bis bal"}, // the U+FFFD at the end is stripped like any high character
         nullptr,
         "No active quotes found in srt file "},
        // The declaration names UTF-16, yet the converted text is read as UTF-8: the character
        // reference becomes a UTF-8 character, not a byte of the Windows code page.
        {"xwqs",
         U"<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<ArrayOfQuotePage><QuotePage><Items><SelectableQuote>"
         U"<Text>Caf\u00E9 &#233; \U0001F600</Text></SelectableQuote></Items></QuotePage></ArrayOfQuotePage>",
         {U"Caf\u00E9 \u00E9 \U0001F600"},
         {U"ERROR: Failed to load file doc"}, // a broken document: compared up to its length
         nullptr,
         "ERROR: Failed to load file doc"},
    };
    const vl::TextEncoding encodings[] = {vl::TextEncoding::Utf16LittleEndian, vl::TextEncoding::Utf16BigEndian,
                                          vl::TextEncoding::Utf32LittleEndian, vl::TextEncoding::Utf32BigEndian};
    TempFolder folder;
    int n = 0;
    const auto read = [](const std::string& path) {
        BookStore book;
        book.LoadFile(path, true, true);
        return book.quotes;
    };
    const auto expected = [](const std::vector<std::u32string>& quotes) {
        Quotes out;
        for (const std::u32string& quote : quotes)
            out.push_back(Utf8(quote));
        return out;
    };
    for (const vl::TextEncoding encoding : encodings) {
        for (const Case& c : cases) {
            const std::string name = "book" + std::to_string(n++) + "." + c.extension;
            const std::string bytes = Encoded(c.text, encoding);
            const std::string path = folder.Write(name, bytes);
            BookStore full;
            full.LoadFile(path, true, true);
            EXPECT_EQ(full.quotes, expected(c.quotes)) << name;
            BookStore counted;
            counted.LoadFile(path, false, true);
            EXPECT_EQ(counted.quoteCount, static_cast<int>(c.quotes.size())) << name;
            if (c.title != nullptr) {
                BookStore header;
                header.LoadFile(path, false, false);
                EXPECT_EQ(header.GetTitle(), c.title) << name;
            }

            // The cut file overwrites the same name, so the same reader is chosen for it.
            Quotes cut = read(folder.Write(name, bytes.substr(0, bytes.size() - 1)));
            // An xwqs error quote contains the path, so only its start, as long as the expected
            // text, is compared.
            if (std::string_view(c.extension) == "xwqs" && cut.size() == 1)
                cut[0].resize(std::min(cut[0].size(), Utf8(c.cutShort[0]).size()));
            EXPECT_EQ(cut, expected(c.cutShort)) << name << " cut short";

            // Encoding an empty text gives the byte-order mark alone.
            const Quotes alone = read(folder.Write(name, Encoded(U"", encoding)));
            if (c.markAlone == nullptr) {
                EXPECT_TRUE(alone.empty()) << name;
            } else {
                ASSERT_EQ(alone.size(), 1u) << name;
                EXPECT_EQ(alone[0].rfind(c.markAlone, 0), 0u) << alone[0];
            }
        }
    }
}

TEST(UnicodeBooks, LinesReadInPiecesMatchTheWholeFileConverted)
{
    // Random text of every width, lone surrogates included, long enough for many reads of every
    // size: the lines that come piece by piece, and again after going back to the start, are
    // those of the whole file converted at once.
    std::mt19937 generator(42);
    std::u32string text;
    // The line feed appears twice in samples, so it is drawn twice as often. 0xD800 and 0xDC00 are
    // lone surrogates in UTF-16 and invalid scalar values in UTF-32.
    const char32_t samples[] = {U'a', U' ', U'\r', U'\n', U'\n', U'\u00E9', U'\u5B57', U'\U0001F600', 0xD800, 0xDC00};
    for (int i = 0; i < 300000; ++i)
        text += samples[generator() % std::size(samples)];
    TempFolder folder;
    int n = 0;
    for (const vl::TextEncoding encoding : {vl::TextEncoding::Utf16LittleEndian, vl::TextEncoding::Utf16BigEndian,
                                            vl::TextEncoding::Utf32LittleEndian, vl::TextEncoding::Utf32BigEndian}) {
        const std::string bytes = Encoded(text, encoding);
        // The expected lines come from converting the whole file in one call.
        const std::string whole = vl::TextOfFile(bytes);
        Quotes expected;
        // Splits at each line feed and drops one CR only when it comes right before one. A text
        // ending in a line feed gives no empty last line, while a last line without one keeps its
        // CR.
        for (std::size_t start = 0; start < whole.size();) {
            std::size_t end = whole.find('\n', start);
            std::string line = whole.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (end != std::string::npos && !line.empty() && line.back() == '\r')
                line.pop_back();
            expected.push_back(line);
            start = end == std::string::npos ? whole.size() : end + 1;
        }
        vl::collections::TextLineReader reader;
        ASSERT_TRUE(reader.Open(folder.Write("lines" + std::to_string(n++) + ".txt", bytes)));
        // The second pass, after Rewind, must give the same lines as the first.
        for (int pass = 0; pass < 2; ++pass) {
            Quotes lines;
            std::string_view line;
            while (reader.Next(line))
                lines.emplace_back(line);
            // mismatch finds the first line that differs, so the message can name it along with
            // the total.
            const auto differ = std::mismatch(lines.begin(), lines.end(), expected.begin(), expected.end());
            EXPECT_TRUE(differ.first == lines.end() && differ.second == expected.end())
                << "encoding " << static_cast<int>(encoding) << ", pass " << pass << ", line "
                << differ.first - lines.begin() << " of " << expected.size();
            reader.Rewind();
        }
    }
}

// --- Export ---

TEST(BookExport, BothFormsAndTheirReadBack)
{
    TempFolder folder;
    BookStore book;
    // The source holds escapes as text: backslash-n, an escaped backslash before n, and
    // backslash-r backslash-n. It is read count-only, so the export must load the quotes by
    // itself.
    book.LoadFile(folder.Write("src.txt", "a\\nb\nc\\\\nd\ne\\r\\nf\n"), false, true);
    const std::string multi = folder / "multi.txt";
    // The multi-line form turns each escape into a real break and keeps the escaped backslash. It
    // writes the separator after every quote and ends every line with CR LF.
    ASSERT_TRUE(book.ExportToFile(multi, true, "\n%\n"));
    EXPECT_EQ(ReadBytes(multi), "a\r\nb\r\n%\r\nc\\\\nd\r\n%\r\ne\r\nf\r\n%\r\n");
    EXPECT_FALSE(book.keepInMemory); // not held before, dropped again
    BookStore back;
    back.LoadFile(multi, true, true);
    // Read back, the lines before each "%" join with spaces.
    EXPECT_EQ(back.quotes, (Quotes{"a b", "c\\\\nd", "e f"}));

    const std::string single = folder / "single.txt";
    ASSERT_TRUE(book.ExportToFile(single, false, "\n"));
    // The single-line form writes each quote unchanged on its own CR LF line.
    EXPECT_EQ(ReadBytes(single), "a\\nb\r\nc\\\\nd\r\ne\\r\\nf\r\n");
    BookStore same;
    same.LoadFile(single, true, true);
    EXPECT_EQ(same.quotes, (Quotes{"a\\nb", "c\\\\nd", "e\\r\\nf"}));

    // Real line breaks (from a collection) become escapes in the single-line form.
    BookStore collection;
    // "&lt;br/&gt;" becomes a real line break in the quote, which the single-line form must write
    // as backslash-n.
    collection.LoadFile(folder.Write("c.xwqs", "<ArrayOfQuotePage><QuotePage><Items><SelectableQuote>"
                                               "<Text>x&lt;br/&gt;y</Text></SelectableQuote></Items></QuotePage>"
                                               "</ArrayOfQuotePage>"),
                        true, true);
    ASSERT_TRUE(collection.ExportToFile(single, false, "\n"));
    EXPECT_EQ(ReadBytes(single), "x\\ny\r\n");
    EXPECT_TRUE(collection.keepInMemory); // held before, held after

    // A backslash right before a real line break: the single-line form still holds one quote per
    // line, with no raw line break inside the quote.
    BookStore path;
    // The text decodes to "C:", a backslash, a real line break and "D".
    path.LoadFile(folder.Write("p.xwqs", "<ArrayOfQuotePage><QuotePage><Items><SelectableQuote>"
                                         "<Text>C:\\&lt;br/&gt;D</Text></SelectableQuote></Items></QuotePage>"
                                         "</ArrayOfQuotePage>"),
                  true, true);
    ASSERT_EQ(path.quotes.size(), 1u);
    ASSERT_NE(path.quotes[0].find('\n'), std::string::npos) << path.quotes[0];
    ASSERT_TRUE(path.ExportToFile(single, false, "\n"));
    const std::string written = ReadBytes(single);
    // The only CR and LF in the file must be the final line end, so the inner break was written as
    // an escape.
    EXPECT_EQ(written.find('\r'), written.size() - 2) << written;
    EXPECT_EQ(written.find('\n'), written.size() - 1) << written;
}

// Failed exports return false and leave the book as it was.
TEST(BookExport, FailureIsReported)
{
    TempFolder folder;
    BookStore book;
    book.LoadFile(folder.Write("src.txt", "a\nb\n"), false, true);
    // A folder that does not exist cannot be opened; the quotes loaded for the export are dropped
    // again and the count stays 2.
    EXPECT_FALSE(book.ExportToFile(folder / "no/such/folder/out.txt", true, "\n%\n"));
    EXPECT_FALSE(book.keepInMemory);
    EXPECT_EQ(book.quoteCount, 2);
    // A full disk: the writes fail where the buffer is flushed.
    EXPECT_FALSE(book.ExportToFile("/dev/full", false, "\n"));
    BookStore big;
    // A 300000-byte quote makes a single write far larger than a small book's, and a kept book
    // must stay kept after the failure.
    big.LoadFile(folder.Write("big.txt", std::string(300000, 'q') + "\n"), true, true);
    EXPECT_FALSE(big.ExportToFile("/dev/full", false, "\n"));
    EXPECT_TRUE(big.keepInMemory);
}

} // namespace
