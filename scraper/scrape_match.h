#pragma once
// The search loop over the received text, one search, and the result text of each match: one group
// ("-b") or the format string ("-f").

#include "scraper/result_list.h"
#include "scraper/scrape_options.h"
#include "scraper/search_expression.h"

#include <boost/regex.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace trawlix {

enum class SearchOutcome {
    Matched,    // at least one result was collected
    NotMatched, // no result (or the text could not be had)
    Failed      // the matcher gave up; its message is printed
};

// One match together with the text its search saw, for the pseudo-groups -1 (the text before
// the match) and -2 (the text after it).
struct FoundMatch
{
    const boost::cmatch& groups;
    const char* searchStart;
    const char* searchEnd;

    // Group `index`; -1 and -2 as above; empty for a group outside the range or not taking part.
    std::string_view Group(int index) const;
};

// The text of a match shaped by `options.formatString`: "\n", "\r", "\t", "\$d" for group
// d - '0' ("/" is -1, "." is -2), "\$" at the end as it stands, any other pair dropped.
bool FormatOutput(const FoundMatch& match, const ScrapeOptions& options, std::string& text);

// One search of [textStart, textEnd); appends one result when it finds a match and reports where
// the match ended, counted from textStart. `groups` is scratch space that the caller may reuse
// from search to search. Throws std::runtime_error when the matcher gives up.
bool MatchOnce(const char* textStart, const char* textEnd, const SearchExpression& expression, boost::cmatch& groups,
               ResultList& results, const ScrapeOptions& options, std::size_t& matchEnd);

// Searches the text once, or with "-m" again from the end of every match. A matcher failure
// prints its message on standard error.
SearchOutcome RunSearchLoop(std::string_view text, const SearchExpression& expression, ResultList& results,
                            const ScrapeOptions& options);

} // namespace trawlix
