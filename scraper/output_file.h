#pragma once
// Writing a whole text to a named file, as the "-o" results and the "-l" log do.

#include "scraper/scrape_options.h"

#include <string>
#include <string_view>

namespace trawlix {

// Replaces the file's content with `text`. Once the file is open, prints `progress` + the name in
// verbose mode; when it cannot be opened or written, prints `failure` + the name on standard error.
void WriteOutputFile(const std::string& path, std::string_view text, std::string_view progress,
                     std::string_view failure, const ScrapeOptions& options);

} // namespace trawlix
