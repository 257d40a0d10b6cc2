#include "scraper/parser_loop_guard.h"

#include <cstddef>

namespace trawlix {

namespace {

// The parser asks its traits for the syntax class of a character at every step, also at every
// turn of the endless loop, and only a few times per character of a parse that ends. Counting
// those questions tells the loop from any real parse without a reading of the expression of our
// own, which could differ from the library's (a comment inside a class, after a backslash or in
// "\Q...\E" is none).
thread_local std::size_t questionsLeft = 0;

struct LoopRunsOut
{};

class CountingTraits : public boost::regex_traits<char>
{
public:
    boost::regex_constants::syntax_type syntax_type(char c) const
    {
        if (questionsLeft == 0)
            throw LoopRunsOut{};
        --questionsLeft;
        return boost::regex_traits<char>::syntax_type(c);
    }
};

// A parse that ends asks fewer than three times per character; this leaves a wide margin.
constexpr std::size_t kQuestionsPerCharacter = 256;

} // namespace

void RefuseExpressionsTheParserLoopsOn(const std::string& expression, boost::regex::flag_type flags)
{
    // The loop needs a comment, and only "(?#" begins one: every other expression is left to the
    // one compile that follows.
    if (expression.find("(?#") == std::string::npos)
        return;
    questionsLeft = kQuestionsPerCharacter * (expression.size() + 1);
    try {
        const boost::basic_regex<char, CountingTraits> trial(expression, flags);
    } catch (const LoopRunsOut&) {
        throw boost::regex_error(
            "A possessive repeat followed by a (?#...) comment and more of the expression makes the "
            "regular expression library's parser loop for ever.  The error occurred while parsing the "
            "regular expression: '" +
                expression + "'.",
            boost::regex_constants::error_badrepeat, 0);
    }
}

} // namespace trawlix
