#pragma once
// The HTTP side of trawlix: one HTTP/1.0 GET of a page into the receive buffer, then the search,
// then the "-l" log of what was received.

#include "scraper/scrape_match.h"
#include "scraper/scrape_options.h"
#include "scraper/search_expression.h"

#include <string>

namespace trawlix {

// "user:password": the user name before the first colon, the password up to a second colon.
// False when the text holds no colon.
bool ParseUsernamePassword(const std::string& text, std::string& user, std::string& password);

// GET of `requestPath` ("/" when empty) from `host` (a ":port" suffix selects the port, 80
// otherwise) with the headers "Host", "Accept: text/*" and "Pragma: no-cache" and the agent
// "trawlix"; credentials from "-a"; redirects followed over HTTP only. Whatever the status, the
// body is searched. Every failure prints its message.
SearchOutcome FetchHttp(const std::string& host, const std::string& requestPath, const SearchExpression& expression,
                        ResultList& results, const ScrapeOptions& options);

} // namespace trawlix
