#include "updatecheck/curl_downloader.h"

#include "platform/shared_library.h"
#include "platform/special_folders.h"
#include "utility/zk_files.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace vl::update {
namespace {

// libcurl, loaded at the first download: linked, it would map some forty libraries (TLS, LDAP,
// SSH, ...) at every start for a check that most runs never make.
// clang-format off
#define VL_CURL_ENTRIES(X) \
    X(curl_global_init) \
    X(curl_easy_init) \
    X(curl_easy_setopt) \
    X(curl_easy_perform) \
    X(curl_easy_cleanup)
// clang-format on

struct Curl
{
    VL_CURL_ENTRIES(VL_LIBRARY_ENTRY)

    // The library, loaded and initialised once per process; null when it cannot be loaded.
    static const Curl* Get()
    {
        return vl::LoadLibraryTable<Curl>({"libcurl.so.4"}, [](vl::SharedLibrary& library, Curl& table) {
            const bool bound = true VL_CURL_ENTRIES(VL_LIBRARY_BIND);
            return bound && table.curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        });
    }
};

struct Sink
{
    FILE* file = nullptr;
    std::int64_t written = 0;
    std::int64_t maxBytes = 0;
    bool full = false;
    bool failed = false;
};

size_t WriteToSink(char* data, size_t size, size_t count, void* user)
{
    auto& sink = *static_cast<Sink*>(user);
    const size_t bytes = size * count;
    const std::int64_t room = sink.maxBytes - sink.written;
    const size_t keep = room < std::int64_t(bytes) ? size_t(room) : bytes;
    if (keep > 0 && std::fwrite(data, 1, keep, sink.file) != keep) {
        sink.failed = true;
        return 0;
    }
    sink.written += std::int64_t(keep);
    if (keep < bytes) {
        // Ends the transfer: the rest is not wanted.
        sink.full = true;
        return 0;
    }
    return bytes;
}

bool Fetch(const std::string& url, const DownloadLimits& limits, long timeLeftMs, Sink& sink)
{
    const Curl* lib = Curl::Get();
    CURL* curl = lib != nullptr ? lib->curl_easy_init() : nullptr;
    if (curl == nullptr)
        return false;
    const auto setopt = lib->curl_easy_setopt;
    setopt(curl, CURLOPT_URL, url.c_str());
    setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    setopt(curl, CURLOPT_MAXREDIRS, limits.maxHttpRedirects);
    setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, std::min(limits.connectTimeoutMs, timeLeftMs));
    setopt(curl, CURLOPT_TIMEOUT_MS, std::min(limits.totalTimeoutMs, timeLeftMs));
    setopt(curl, CURLOPT_FAILONERROR, 1L);
    setopt(curl, CURLOPT_NOSIGNAL, 1L);
    setopt(curl, CURLOPT_WRITEFUNCTION, WriteToSink);
    setopt(curl, CURLOPT_WRITEDATA, &sink);
    const CURLcode code = lib->curl_easy_perform(curl);
    lib->curl_easy_cleanup(curl);
    if (sink.failed)
        return false;
    return code == CURLE_OK || (code == CURLE_WRITE_ERROR && sink.full);
}

} // namespace

std::string DownloadFolder()
{
    const std::string cache = SpecialFolderPath(csidl::kInternetCache);
    return cache.empty() ? std::string() : cache + "/Quazelworks/";
}

std::string CurlDownloader::DownloadToCacheFile(const std::string& url, Deadline deadline)
{
    // A limit of 0 would mean none to libcurl.
    const long timeLeftMs = long(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (timeLeftMs < 1)
        return {};
    const std::string folder = DownloadFolder();
    if (folder.empty() || !ZK_CreateDirectoryPath(folder))
        return {};
    // Locked while written: a start-up's clean-up of files left by a kill leaves it alone.
    std::string path = folder + "download-";
    const int fd = ZK_CreateTempFile(path);
    if (fd < 0)
        return {};
    Sink sink;
    sink.maxBytes = limits_.maxBytes;
    sink.file = fdopen(fd, "wb");
    if (sink.file == nullptr) {
        ::close(fd);
        ::unlink(path.c_str());
        return {};
    }
    const bool fetched = Fetch(url, limits_, timeLeftMs, sink);
    const bool closed = std::fclose(sink.file) == 0;
    if (!fetched || !closed) {
        ::unlink(path.c_str());
        return {};
    }
    return path;
}

} // namespace vl::update
