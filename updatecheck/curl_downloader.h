// Downloads through libcurl into private files in the user's cache folder: http and https only,
// HTTP redirections followed, and every download bounded in time (its own limits, and the
// deadline of the check it belongs to) and in size, so that a server that stalls or sends without
// end cannot hold the main thread or fill the disk.
#pragma once

#include "updatecheck/update_seams.h"

#include <cstdint>

namespace vl::update {

struct DownloadLimits
{
    long connectTimeoutMs = 5000;
    long totalTimeoutMs = 10000;
    long maxHttpRedirects = 10;
    // Bytes kept of one download; what follows is dropped. Well above the most the update check
    // reads of a text (999999 bytes).
    std::int64_t maxBytes = 4 * 1024 * 1024;
};

class CurlDownloader final : public UrlDownloader
{
public:
    CurlDownloader() = default;
    explicit CurlDownloader(const DownloadLimits& limits) : limits_(limits) {}

    // A file made with mkstemp in DownloadFolder(); the empty text on any failure (an HTTP error
    // status, a time-out, the deadline, another scheme), in which case no file is left behind.
    std::string DownloadToCacheFile(const std::string& url, Deadline deadline) override;

private:
    DownloadLimits limits_;
};

// Where downloads go: "Quazelworks/" under the user's cache folder, ending in "/".
std::string DownloadFolder();

} // namespace vl::update
