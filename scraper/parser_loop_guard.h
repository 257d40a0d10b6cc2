#pragma once
// Refuses an expression on which the library's own parser would never finish. Boost 1.74 loops
// for ever on a possessive repeat followed by a "(?#...)" comment and then anything but the end,
// another comment, "(" or a quantifier ("a++(?#x)b"): parse_repeat skips the comment but leaves
// its loop flag set when the next character is an ordinary one.

#include <boost/regex.hpp>

#include <string>

namespace trawlix {

// Throws boost::regex_error, as a failed compile does, when the parser would not finish reading
// `expression` with `flags`.
void RefuseExpressionsTheParserLoopsOn(const std::string& expression, boost::regex::flag_type flags);

} // namespace trawlix
