#pragma once
// Input from a "file://" address: the file as text, searched where it lies when it holds no CR,
// else read into the receive buffer.

#include "scraper/scrape_match.h"
#include "scraper/scrape_options.h"
#include "scraper/search_expression.h"

#include <string>

namespace trawlix {

// Reads at most 2,097,151 bytes of the file as text (a CR before an LF is dropped) and runs the
// search loop over them. Prints "Could not open " + path when the file cannot be read.
SearchOutcome ReadLocalFile(const std::string& path, const SearchExpression& expression, ResultList& results,
                            const ScrapeOptions& options);

} // namespace trawlix
