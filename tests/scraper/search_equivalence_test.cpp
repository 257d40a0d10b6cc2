// The search against plain Boost: where every match begins with a literal, the search skips to
// its first occurrence, and it must still find exactly what a plain regex_search finds, groups
// included, and give up exactly where that gives up. Compared on random expressions and on the
// real HTML pages of the Debian FAQ (package debian-faq).

#include "scraper/search_expression.h"

#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using trawlix::SearchExpression;

// One search in a form two searches can be compared in: the place of every group from `base`,
// or the library giving up.
std::string Outcome(const std::function<bool(boost::cmatch&)>& search, const char* base)
{
    boost::cmatch match;
    try {
        if (!search(match))
            return "no match";
    } catch (const std::runtime_error& error) {
        return std::string("gave up: ") + error.what();
    }
    std::string outcome = "match";
    for (std::size_t i = 0; i < match.size(); ++i) {
        outcome += ' ';
        outcome += match[i].matched
                       ? std::to_string(match[i].first - base) + "-" + std::to_string(match[i].second - base)
                       : std::string("unmatched");
    }
    return outcome;
}

// SearchExpression::Search and a plain regex_search from the same starts, as the search loop
// makes them: the start of the text, then the end of each match (one byte on after an empty
// one). Returns the first difference, or empty text.
std::string FirstDifference(const std::string& text, const SearchExpression& ours, const boost::regex& plain,
                            boost::match_flag_type flags)
{
    const char* const end = text.data() + text.size();
    for (const char* start = text.data(); start <= end;) {
        const std::string expected =
            Outcome([&](boost::cmatch& m) { return boost::regex_search(start, end, m, plain, flags); }, text.data());
        const std::string found =
            Outcome([&](boost::cmatch& m) { return ours.Search(start, end, m, flags); }, text.data());
        if (found != expected)
            return "from " + std::to_string(start - text.data()) + ": plain " + expected + ", ours " + found;
        if (expected.rfind("match ", 0) != 0)
            return {};
        boost::cmatch match;
        boost::regex_search(start, end, match, plain, flags);
        start = match[0].second > start ? match[0].second : start + 1;
    }
    return {};
}

void ExpectSameAsPlainBoost(const std::string& text, const std::string& expression, bool ignoreCase,
                            const std::string& where)
{
    const SearchExpression ours(expression, ignoreCase);
    const boost::regex plain(expression,
                             ignoreCase ? boost::regex::normal | boost::regex::icase : boost::regex::normal);
    for (const boost::match_flag_type flags : {boost::match_default, boost::match_any})
        EXPECT_EQ(FirstDifference(text, ours, plain, flags), "")
            << expression << (ignoreCase ? " -i" : "") << (flags == boost::match_any ? " non-greedy" : " greedy")
            << " on " << where;
}

// Where plain Boost gives up, so does the search from the literal, however many places the
// literal occurs at: one budget for the whole search, not one for each place.
TEST(SearchExpression, GivesUpWherePlainBoostGivesUp)
{
    std::string cells = "<table>";
    for (int i = 0; i < 60; ++i)
        cells += "<td>" + std::string(14, 'a') + "</td>";
    const SearchExpression expression("<td>(a+a+)+b", false);
    boost::cmatch match;
    EXPECT_THROW(expression.Search(cells.data(), cells.data() + cells.size(), match, boost::match_default),
                 std::runtime_error);
    ExpectSameAsPlainBoost(cells, "<td>(a+a+)+b", false, "table cells");
    ExpectSameAsPlainBoost(cells, "<td>(a+a+)+b", true, "table cells");
}

// Random expressions from the pieces that trip a reading of the expression text: comments,
// escapes, quoting, classes, alternations, groups, look-arounds, flags, anchors and verbs. Half
// of them begin with a literal so that the skip is taken often.
class ExpressionMaker
{
public:
    explicit ExpressionMaker(unsigned seed) : random_(seed) {}

    std::string Make()
    {
        std::string expression = Chance(50) ? Pick(kLiterals) : "";
        expression += Alternation(0);
        return expression;
    }

    bool Chance(int percent) { return Below(100) < percent; }

private:
    using Pieces = std::vector<std::string>;
    const Pieces kLiterals = {"a",    "b",      "ab",  "td", "<td",     "</td>", "<p>",  "class=\"",
                              "the ", "Debian", ">",   "<",  "=",       "\\.",   "\\(",  "\\)",
                              "\\|",  "\\\\",   "\\/", "e",  "<a href", "\\x41", "\\.h", "\xC3\xA9"};
    const Pieces kEscapes = {"\\d",     "\\w", "\\s", "\\S",      "\\W",       "\\b", "\\B", "\\cA",  "\\c(", "\\c|",
                             "\\x{3c}", "\\n", "\\t", "\\Q(|\\E", "\\Qa)b\\E", "\\1", "\\e", "\\x28", "\\0"};
    const Pieces kClasses = {"[a-c]",  "[^<]", "[|(]", "[[:alpha:]]",          "[]a]", "[^]<]",
                             "[\\]x]", "[.]",  "[<>]", "[[:space:][:digit:]]", "."};
    const Pieces kOthers = {"(?#(|)",    "(?#x|)", "^",     "$",    "\\A",     "\\z",     "\\Z",
                            "\\G",       "\\K",    "\\<",   "\\>",  "(*SKIP)", "(*FAIL)", "(*PRUNE)",
                            "(*COMMIT)", "(?i)",   "(?-i)", "(?s)", "(?-s)",   "(?m)",    "(?x)"};
    const Pieces kGroupOpeners = {"(", "(?:", "(?=", "(?!", "(?>", "(?i:", "(?<n>", "(?|"};
    const Pieces kQuantifiers = {"*", "+", "?", "{2}", "{1,3}", "*?", "+?", "??", "++", "{0,2}?"};

    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    const std::string& Pick(const Pieces& pieces)
    {
        return pieces[static_cast<std::size_t>(Below(static_cast<int>(pieces.size())))];
    }

    std::string Atom(int depth)
    {
        std::string atom;
        switch (Below(depth < 2 ? 6 : 4)) {
        case 0:
            atom = Pick(kLiterals);
            break;
        case 1:
            atom = Pick(kEscapes);
            break;
        case 2:
            atom = Pick(kClasses);
            break;
        case 3:
            return Pick(kOthers);
        case 4:
            atom = Pick(kGroupOpeners) + Alternation(depth + 1) + ")";
            break;
        default:
            atom = (Chance(50) ? "(?<=" : "(?<!") + Pick(kLiterals) + ")";
            return atom;
        }
        if (Chance(30))
            atom += Pick(kQuantifiers);
        return atom;
    }

    std::string Alternation(int depth)
    {
        std::string alternation = Sequence(depth);
        while (Chance(25))
            alternation += "|" + Sequence(depth);
        return alternation;
    }

    std::string Sequence(int depth)
    {
        std::string sequence;
        for (int count = 1 + Below(4); count > 0; --count) {
            std::string atom = Atom(depth);
            // Boost 1.74's parser loops for ever on a possessive repeat, a comment and then any
            // other character ("a++(?#x)b"), whoever compiles it: keep the two apart.
            if (atom.rfind("(?#", 0) == 0 && sequence.size() >= 2 &&
                sequence.compare(sequence.size() - 2, 2, "++") == 0)
                atom = "." + atom;
            sequence += atom;
        }
        return sequence;
    }

    std::mt19937 random_;
};

const char kPagesFolder[] = "/usr/share/doc/debian/FAQ";

// The English HTML pages of the Debian FAQ, in name order.
std::vector<std::string> FaqPages()
{
    std::vector<std::string> names;
    if (DIR* folder = ::opendir(kPagesFolder)) {
        while (const dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            if (name.size() > 8 && name.compare(name.size() - 8, 8, ".en.html") == 0)
                names.push_back(name);
        }
        ::closedir(folder);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> pages;
    for (const std::string& name : names) {
        std::ifstream file(std::string(kPagesFolder) + "/" + name, std::ios::binary);
        std::ostringstream content;
        content << file.rdbuf();
        pages.push_back(content.str());
    }
    return pages;
}

const char kMissingPages[] = "the pages of debian-faq are missing: scripts/install-deps.sh installs them";

TEST(SearchEquivalence, RandomExpressionsFindWhatPlainBoostFinds)
{
    const std::vector<std::string> pages = FaqPages();
    ASSERT_GE(pages.size(), 2u) << kMissingPages;
    // A short text with near misses, and two stretches of real markup, short enough that an
    // expression on which the library gives up still ends in a moment.
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"a made-up text", "xc then ab <td class=\"other\">12</td><TD CLASS=\"price\">34</td>\n"
                           "<p>The Debian (|) a\\b aab abab <a href=\"x.html\">é</a>\r\n=</td>end"},
        {"the start of " + std::string(kPagesFolder) + " page 1", pages[0].substr(0, 1200)},
        {"the middle of the last page", pages.back().substr(pages.back().size() / 2, 1200)},
    };
    ExpressionMaker maker(20240517);
    int compared = 0;
    for (int i = 0; i < 1500; ++i) {
        const std::string expression = maker.Make();
        const bool ignoreCase = maker.Chance(25);
        try {
            SearchExpression(expression, ignoreCase);
        } catch (const boost::regex_error&) {
            continue; // not an expression: both sides refuse it alike, it compiles the same way
        }
        ++compared;
        for (const auto& [where, text] : texts)
            ExpectSameAsPlainBoost(text, expression, ignoreCase, where);
        if (HasFailure())
            return; // the first difference says enough
    }
    EXPECT_GT(compared, 500); // the maker still makes mostly valid expressions
}

TEST(SearchEquivalence, RealPagesGiveWhatPlainBoostGives)
{
    const std::vector<std::string> pages = FaqPages();
    ASSERT_GE(pages.size(), 2u) << kMissingPages;
    const char* expressions[] = {
        "<a href=\"([^\"]*)\"",
        "<h2[^>]*>(.*?)</h2>",
        "<title>([^<]*)</title>",
        "class=\"(\\w+)\"",
        "<A HREF=\"([^\"]*)\"",
        "Debian (\\d+(?:\\.\\d+)?)",
        "<(?:h1|h2|h3)",
        "<p>|<li>",
        "(<code>)([^<]+)</code>",
        "<a (?#(|)href=\"#([^\"]*)",
        "dpkg\\b",
        "<div\\c(|<li",
        "</a>(?=\\s*<)",
    };
    for (const std::string& page : pages)
        for (const std::string expression : expressions)
            for (const bool ignoreCase : {false, true})
                ExpectSameAsPlainBoost(page, expression, ignoreCase, "a page of " + std::string(kPagesFolder));
}

} // namespace
