#pragma once
// The user's expression, compiled once per run, and the one search primitive every step uses.

#include <boost/regex.hpp>

#include <optional>
#include <string>

namespace trawlix {

class SearchExpression
{
public:
    // Throws boost::regex_error when the expression does not compile.
    SearchExpression(const std::string& expression, bool ignoreCase);

    // regex_search over [first, last) as if the text began at `first`, with the given match flags.
    // Returns where the match begins, or null. Groups 1 and up are in `match`, and so is the end of
    // the match (match[0].second); match[0].first may lie after the returned start.
    // Throws std::runtime_error when the library gives up (complexity or memory limit).
    const char* Search(const char* first, const char* last, boost::cmatch& match, boost::match_flag_type flags) const;

    const std::string& Text() const { return text_; }
    // The literal text that every match begins with; empty when it cannot be proved.
    const std::string& RequiredPrefix() const { return requiredPrefix_; }

private:
    std::string text_;
    boost::regex regex_;
    std::string requiredPrefix_;
    std::optional<boost::regex> rest_; // the expression after requiredPrefix_, when that splits
};

// The leading literal of a Perl-syntax expression that every match must start with: the plain
// characters before the first special one, less a last character that a quantifier follows.
// Empty when an alternation at the outer level, a look-behind or an anchor to the search start
// could let a match begin elsewhere.
std::string RequiredLiteralPrefix(const std::string& expression);

} // namespace trawlix
