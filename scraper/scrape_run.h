#pragma once
// One run of trawlix: the command line, the address, the fetch or read, the output, the exit code.

#include "scraper/result_list.h"
#include "scraper/scrape_options.h"

#include <iosfwd>
#include <string>

namespace trawlix {

// The usage text, each line ending in a line break.
const char* UsageText();

// Scans the options and runs; the exit code (-1 for every run that got as far as the options).
int RunCommandLine(int count, const char* const* arguments, std::ostream& out, std::ostream& err);

// A "file://" address (any case) names a file; otherwise "[http://]host/path" with at least two
// dots in the host. Prints "Error invalid URL " for anything else. Always -1.
int ProcessUrl(const std::string& address, const std::string& expression, ResultList& results,
               const ScrapeOptions& options);

// Reads or fetches, searches and prints the results (to "-o" when given) or the no-match message.
bool ScrapeAndPrint(const std::string& hostOrPath, const std::string& requestPath, const std::string& expression,
                    bool fileInput, ResultList& results, const ScrapeOptions& options);

} // namespace trawlix
