// Matching and output format: the search loop with and without "-m", greedy and non-greedy
// modes, groups and pseudo-groups, the format escapes, "-p", and the literal-prefix scan, which
// must find exactly what a plain search finds.

#include "scraper/literal_finder.h"
#include "scraper/scrape_match.h"
#include "scraper/search_expression.h"

#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using trawlix::LiteralFinder;
using trawlix::ResultList;
using trawlix::RunSearchLoop;
using trawlix::ScrapeOptions;
using trawlix::SearchExpression;
using trawlix::SearchOutcome;

std::vector<std::string> Texts(const ResultList& results)
{
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < results.Size(); ++i)
        texts.emplace_back(results[i]);
    return texts;
}

struct SearchRun
{
    SearchOutcome outcome;
    std::vector<std::string> results;
    std::string out, err;
};

SearchRun Search(const std::string& text, const std::string& expression, ScrapeOptions options)
{
    std::ostringstream out, err;
    options.out = &out;
    options.err = &err;
    ResultList results;
    const SearchExpression compiled(expression, options.ignoreCase);
    SearchRun run;
    run.outcome = RunSearchLoop(text, compiled, results, options);
    run.results = Texts(results);
    run.out = out.str();
    run.err = err.str();
    return run;
}

ScrapeOptions With(bool greedy, bool multiple, int bufferIndex = 1, std::string format = "")
{
    ScrapeOptions options;
    options.greedy = greedy;
    options.multiple = multiple;
    options.bufferIndex = bufferIndex;
    options.formatString = std::move(format);
    return options;
}

using Strings = std::vector<std::string>;

TEST(ScrapeMatch, GroupsModesAndTheSearchLoop)
{
    struct Case
    {
        const char* name;
        std::string text, expression;
        ScrapeOptions options;
        Strings expected;
    };
    const std::string tags = "<b>one</b> <b>two</b> <b>three</b>";
    const Case cases[] = {
        {"non-greedy takes the first match found", "ab12345cd", "(\\d+)", With(false, false), {"1"}},
        {"greedy takes the longest", "ab12345cd", "(\\d+)", With(true, false), {"12345"}},
        {"group 1 between tags", tags, "<b>([^<]*)</b>", With(true, false), {"one"}},
        {"-b 0 is the whole match", tags, "<b>([^<]*)</b>", With(true, false, 0), {"<b>one</b>"}},
        {"-b -1 is the text before", "xx<b>one</b>yy", "<b>([^<]*)</b>", With(true, false, -1), {"xx"}},
        {"-b -2 is the text after", "xx<b>one</b>yy", "<b>([^<]*)</b>", With(true, false, -2), {"yy"}},
        {"a group out of range is empty", tags, "<b>([^<]*)</b>", With(true, false, 7), {""}},
        {"-b -3 is empty", tags, "<b>([^<]*)</b>", With(true, false, -3), {""}},
        {"a group not taking part is empty", "ab", "a(x)?b", With(true, false), {""}},
        {"-m finds every match", tags, "<b>([^<]*)</b>", With(true, true), {"one", "two", "three"}},
        {"-m non-greedy", "a1b22c333", "(\\d+)", With(false, true), {"1", "2", "2", "3", "3", "3"}},
        {"-m and -b -1: the text before counts from each search start",
         tags,
         "<b>([^<]*)</b>",
         With(true, true, -1),
         {"", " ", " "}},
        {"each search sees its text as beginning where it starts", "abc", "^(\\w)", With(true, true), {"a", "b", "c"}},
        {"the offset adds up for matches far into the text",
         std::string(5000, '.') + "x1" + std::string(7000, '.') + "x2" + std::string(9, '.'),
         "x(\\d)",
         With(true, true),
         {"1", "2"}},
        {"an empty match moves on", "baa", "(a*)", With(true, true), {"", "aa", ""}},
        {"an empty match moves on by a whole character", "\xC3\xA9", "x*", With(true, true, -2), {"\xC3\xA9", ""}},
        {"no match", "abc", "(\\d)", With(true, true), {}},
    };
    for (const Case& c : cases) {
        const SearchRun run = Search(c.text, c.expression, c.options);
        EXPECT_EQ(run.results, c.expected) << c.name;
        EXPECT_EQ(run.outcome, c.expected.empty() ? SearchOutcome::NotMatched : SearchOutcome::Matched) << c.name;
    }
}

TEST(ScrapeMatch, IgnoreCase)
{
    ScrapeOptions options = With(true, false, 0);
    EXPECT_EQ(Search("Say HELLO there", "hello", options).results, Strings{});
    options.ignoreCase = true;
    EXPECT_EQ(Search("Say HELLO there", "hello", options).results, Strings{"HELLO"});
}

TEST(ScrapeMatch, FormatEscapes)
{
    // Eleven groups so that "\$:" (group 10) exists.
    const std::string text = "<key=val;>";
    const std::string expression = "(\\w+)=(\\w+)(;)()()()()()()(x?)(>?)";
    struct Case
    {
        std::string format, expected;
    };
    const Case cases[] = {
        {"\\$1-\\$2\\n", "key-val\n"},
        {"plain", "plain"},
        {"\\t\\r", "\t\r"},
        {"[\\$0]", "[key=val;>]"},
        {"\\$/|\\$.", "<|"},    // text before the match, text after it
        {"\\$:", ""},           // group 10 took part but is empty
        {"\\$;", ">"},          // group 11
        {"\\$<", ""},           // group 12 does not exist
        {"\\$-", ""},           // -3
        {"\\$\xC3z", "z"},      // a byte above 127 counts as negative
        {"cost\\$", "cost\\$"}, // "\$" at the end stays as it is
        {"a\\qb\\\\c", "abc"},  // other pairs and a doubled backslash give nothing
        {"end\\", "end"},       // a lone backslash at the end is dropped
        {"\\$1\\", "key"},
    };
    for (const Case& c : cases) {
        ScrapeOptions options = With(true, false);
        options.formatString = c.format;
        EXPECT_EQ(Search(text, expression, options).results, Strings{c.expected}) << c.format;
    }
}

TEST(ScrapeMatch, PrintBuffersAndVerboseLines)
{
    ScrapeOptions options = With(true, true);
    options.printBuffers = true;
    options.verbose = true;
    const SearchRun run = Search("a12 b3", "([a-z])(\\d+)", options);
    EXPECT_EQ(run.results, (Strings{"a", "b"}));
    EXPECT_EQ(run.out, "Performing greedy search for: ([a-z])(\\d+)\n"
                       "\nBuffer0: \na12\n\nBuffer1: \na\n\nBuffer2: \n12\n"
                       "Performing greedy search for: ([a-z])(\\d+)\n"
                       "\nBuffer0: \nb3\n\nBuffer1: \nb\n\nBuffer2: \n3\n"
                       "Performing greedy search for: ([a-z])(\\d+)\n");
    options.greedy = false;
    options.multiple = false;
    options.printBuffers = false;
    EXPECT_EQ(Search("a12", "([a-z])", options).out, "Performing non-greedy search for: ([a-z])\n");
}

TEST(ScrapeMatch, MatcherGivingUpIsAFailureWithAMessage)
{
    const std::string text(5000, 'a');
    for (const std::string expression : {"(a*)*b", "a(a*)*b"}) {
        const SearchRun run = Search(text, expression, With(true, true));
        EXPECT_EQ(run.outcome, SearchOutcome::Failed) << expression;
        EXPECT_NE(run.err.find("Error while matching the expression: "), std::string::npos);
    }
    EXPECT_THROW(SearchExpression("(unclosed", false), boost::regex_error);
    EXPECT_THROW(SearchExpression("ab)", false), boost::regex_error);
}

TEST(SearchExpression, LeadingLiteralIsReadFromTheCompiledExpression)
{
    struct Case
    {
        std::string expression;
        bool ignoreCase;
        std::string literal;
    };
    const Case cases[] = {
        {"<td class=\"price\">(\\d+)</td>", false, "<td class=\"price\">"},
        {"ab*c", false, "a"},
        {"ab{2}", false, "a"},
        {"ab?", false, "a"},
        {"a", false, "a"},
        {"a*", false, ""},
        {"ab\\d", false, "ab"},
        {"(ab)c", false, "ab"}, // a group's mark moves nothing
        {"(?:ab)c", false, "ab"},
        {"(?<n>ab)c", false, "ab"},
        {"(ab)+", false, ""},
        {"^ab", false, ""},
        {"abc|x", false, ""},
        {"a(b|c)d", false, "a"},
        {"a[|]b", false, "a"},
        {"a\\|b", false, "a|b"},
        {"a\\Q|(\\E", false, "a|("},
        {"\\x41b", false, "Ab"},
        {"(?x) a b", false, "ab"},
        {"ab(?#()|c", false, ""}, // a "(" inside a comment opens nothing
        {"ab\\c(|c", false, ""},  // "\c(" is one character
        {"ab(?<=b)c", false, "ab"},
        {"(?<=x)ab", false, ""},
        {"(?=ab)abc", false, ""},
        {"ab\\Kc", false, "ab"},
        {"\\Kab", false, ""},
        {"ab(?R)?", false, "ab"},
        {"a(?i)b", false, "a"},
        {"(?i)ab", false, ""},
        {"<TD Class=", true, "<td class="},
        {"(?-i)Ab", true, ""},
        // These depend on where the search began: never shortened.
        {"ab\\Gc", false, ""},
        {"ab(*SKIP)c", false, ""},
        {"ab(*SKIP)c|x", false, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchExpression(c.expression, c.ignoreCase).LeadingLiteral(), c.literal) << c.expression;
}

// The "-m" loop written straight on Boost, without the literal scan: for each match the text
// before it, group 0 and group 1, as the format "\$/|\$0|\$1|" gives them.
std::vector<std::string> PlainSearch(const std::string& text, const std::string& expression, bool greedy)
{
    const boost::regex regex(expression);
    std::vector<std::string> found;
    const char* position = text.data();
    const char* const end = text.data() + text.size();
    boost::cmatch match;
    while (boost::regex_search(position, end, match, regex, greedy ? boost::match_default : boost::match_any)) {
        found.push_back(std::string(position, match[0].first) + "|" + match[0].str() + "|" +
                        (match.size() > 1 ? match[1].str() : "") + "|");
        position = match[0].second; // none of the expressions below matches empty text
    }
    return found;
}

TEST(SearchExpression, LiteralScanFindsWhatAPlainSearchFinds)
{
    // A cell of the same length as the wanted one, first and last bytes alike, comes first.
    const std::string text = "<td class=\"other\">12</td><td class=\"price\">34</td> xc then ab\n"
                             "<td>12</td><td>x</td>\n<td>345</td><td><td>6</td> abcabc ab aab abbc\r\n"
                             "<td>78</td><td>9";
    const char* expressions[] = {
        "<td class=\"price\">(\\d+)</td>",
        "ab(?#()|c",
        "ab\\c(|c",
        "<td>(\\d+)</td>",
        "<td>(\\d*)",
        "<td>([^<]*)</td>|ab",
        "ab+c",
        "abc(abc)?",
        "a(b)\\1?",
        "ab\\b",
        "b^",
        "b$",
        "ab(?=c)",
        "<td>(?:(\\d)|x)",
        "(?:<td>)+(\\d)",
        "aab|ab",
        "ab(?R)?",
        "bc\\r$",
        "b\\s",
    };
    for (const char* expression : expressions) {
        for (const bool greedy : {true, false}) {
            ScrapeOptions options = With(greedy, true);
            options.formatString = "\\$/|\\$0|\\$1|";
            EXPECT_EQ(Search(text, expression, options).results, PlainSearch(text, expression, greedy))
                << expression << (greedy ? " greedy" : " non-greedy");
        }
    }
}

TEST(SearchExpression, CommentsAndControlEscapesDoNotHideAnAlternative)
{
    // Boost finds "c" at 1 in both; the "(" inside the comment and after "\c" open no group.
    for (const std::string expression : {"ab(?#()|c", "ab\\c(|c"})
        EXPECT_EQ(Search("xc then ab", expression, With(false, false, 0)).results, Strings{"c"}) << expression;
}

// Boost's parser loops for ever on a possessive repeat, a "(?#...)" comment and then an ordinary
// character; those are refused (the command test runs them). Their neighbours still compile and
// match as the library reads them: a comment at the end, before a group or after a plain repeat,
// and text that only looks like a comment inside a class, after backslashes or in "\Q...\E".
TEST(SearchExpression, NeighboursOfTheParserLoopStillCompile)
{
    struct Case
    {
        std::string expression, text, match;
    };
    const Case cases[] = {
        {"a++(?#x)", "aab", "aa"},
        {"a++(?#x)(?#y)", "aab", "aa"},
        {"a++(?#x)(b)", "aab", "aab"},
        {"a+(?#x)b", "aab", "aab"},
        {"(?#x)a++b", "aab", "aab"},
        {"a++ (?#x)b", "aa b", "aa b"},
        {"(?x)a++ # c\n(?#x)b", "aab", "aab"},
        {"[a++(?#x)b]+", "zz+b", "+b"},
        {"a\\+\\+(?#x)b", "a++b", "a++b"},
        {"\\Qa++(?#x)b\\E", "xa++(?#x)by", "a++(?#x)b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        SearchRun run;
        ASSERT_NO_THROW(run = Search(c.text, c.expression, With(true, false, 0)));
        EXPECT_EQ(run.results, Strings{c.match});
    }
    // A quantifier after the comment is the library's own error, as before.
    EXPECT_THROW(SearchExpression("a++(?#x)*", false), boost::regex_error);
}

LiteralFinder::FoldTable AsciiCaseFold()
{
    LiteralFinder::FoldTable fold{};
    for (unsigned byte = 0; byte < fold.size(); ++byte)
        fold[byte] = static_cast<unsigned char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
    return fold;
}

TEST(LiteralFinder, FindsTheFirstWholeOccurrenceOnly)
{
    LiteralFinder::FoldTable exact{};
    for (unsigned byte = 0; byte < exact.size(); ++byte)
        exact[byte] = static_cast<unsigned char>(byte);
    const std::string pad(40, '.');
    const std::string nearMiss = "<td class=\"other\">"; // same length, first and last byte as the literal
    struct Case
    {
        const char* name;
        std::string text, literal;
        bool foldCase;
        long expected; // offset, -1 for none
    };
    const Case cases[] = {
        {"a near miss in the sixteen-byte part", nearMiss + pad + "<td class=\"price\">", "<td class=\"price\">", false,
         static_cast<long>(nearMiss.size() + pad.size())},
        {"only near misses", nearMiss + pad + nearMiss + pad, "<td class=\"price\">", false, -1},
        {"a near miss in the tail", pad + "<tx>" + "<td>", "<td>", false, static_cast<long>(pad.size() + 4)},
        {"the literal ends the text", pad + "xyz", "xyz", false, static_cast<long>(pad.size())},
        {"the literal cut by the end", pad + "xy", "xyz", false, -1},
        {"one byte", pad + "#" + pad + "#", "#", false, static_cast<long>(pad.size())},
        {"a text shorter than the literal", "ab", "abc", false, -1},
        {"the first of two", "abab" + pad + "ab", "ab", false, 0},
        {"folded: either case", pad + "<TD Class=", "<td class=", true, static_cast<long>(pad.size())},
        {"folded: a near miss", pad + "<TD Klass=" + pad + "<td clasS=", "<td class=", true,
         static_cast<long>(2 * pad.size() + 10)},
        {"not folded: the case counts", pad + "<TD>" + pad + "<td>", "<td>", false,
         static_cast<long>(2 * pad.size() + 4)},
    };
    for (const Case& c : cases) {
        const LiteralFinder finder(c.literal, c.foldCase ? AsciiCaseFold() : exact);
        const char* found = finder.Find(c.text.data(), c.text.data() + c.text.size());
        EXPECT_EQ(found == nullptr ? -1 : found - c.text.data(), c.expected) << c.name;
    }
}

} // namespace
