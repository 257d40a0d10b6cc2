#pragma once
// The user's expression, compiled once per run, and the one search primitive every step uses.

#include "scraper/literal_finder.h"

#include <boost/regex.hpp>

#include <string>

namespace trawlix {

class SearchExpression
{
public:
    // Throws boost::regex_error when the expression does not compile, or when the library's parser
    // would never finish reading it.
    SearchExpression(const std::string& expression, bool ignoreCase);

    // regex_search over [first, last) as if the text began at `first`, with the given match flags:
    // the same match, or the same std::runtime_error when the library gives up (complexity or
    // memory limit), as a plain regex_search. When every match must begin with a literal, the
    // text before its first occurrence is skipped and one regex_search runs from there.
    bool Search(const char* first, const char* last, boost::cmatch& match, boost::match_flag_type flags) const;

    const std::string& Text() const { return text_; }
    // The literal that every match begins with, as the library compiled it (folded to lower case
    // when the case is ignored); empty when the compiled expression does not begin with one.
    const std::string& LeadingLiteral() const { return leadingLiteral_.Literal(); }

private:
    std::string text_;
    boost::regex regex_;
    LiteralFinder leadingLiteral_;
};

} // namespace trawlix
