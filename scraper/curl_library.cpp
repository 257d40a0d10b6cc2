/*
 * Opens libcurl at run time and fills a CurlLibrary with its functions, once per process. Get
 * keeps the loaded library in a function-local static, which C++ builds once, on the first call,
 * even when threads race to it; every later call only reads the outcome. Destroying that static at
 * exit runs curl_global_cleanup, and only when the global init succeeded.
 */
#include "scraper/curl_library.h"

#include <dlfcn.h>

namespace trawlix {

namespace {

constexpr const char* kLibraryName = "libcurl.so.4";

template <typename Function>
bool Resolve(void* handle, const char* name, Function& function, std::string& error)
{
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (function == nullptr)
        error = std::string(kLibraryName) + " lacks " + name;
    return function != nullptr;
}

class LoadedCurl
{
public:
    LoadedCurl()
    {
        // Kept for the life of the process: libcurl and its TLS library register exit handlers.
        void* handle = dlopen(kLibraryName, RTLD_LAZY | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* reason = dlerror();
            // dlerror may return null; the library name then stands as the reason.
            error_ = reason != nullptr ? reason : kLibraryName;
            return;
        }
        CurlLibrary& c = library_;
        // The chain stops at the first missing function, so error_ names it; ready_ then stays
        // false and the partly filled table is never handed out.
        if (!Resolve(handle, "curl_global_init", c.globalInit, error_) ||
            !Resolve(handle, "curl_global_cleanup", c.globalCleanup, error_) ||
            !Resolve(handle, "curl_easy_init", c.easyInit, error_) ||
            !Resolve(handle, "curl_easy_setopt", c.easySetopt, error_) ||
            !Resolve(handle, "curl_easy_perform", c.easyPerform, error_) ||
            !Resolve(handle, "curl_easy_getinfo", c.easyGetinfo, error_) ||
            !Resolve(handle, "curl_easy_cleanup", c.easyCleanup, error_) ||
            !Resolve(handle, "curl_slist_append", c.slistAppend, error_) ||
            !Resolve(handle, "curl_slist_free_all", c.slistFreeAll, error_) ||
            !Resolve(handle, "curl_url", c.url, error_) || !Resolve(handle, "curl_url_set", c.urlSet, error_) ||
            !Resolve(handle, "curl_url_get", c.urlGet, error_) ||
            !Resolve(handle, "curl_url_cleanup", c.urlCleanup, error_) || !Resolve(handle, "curl_free", c.free, error_))
            return;
        const CURLcode code = c.globalInit(CURL_GLOBAL_DEFAULT);
        if (code != CURLE_OK) {
            error_ = "curl_global_init failed, error=" + std::to_string(code);
            return;
        }
        ready_ = true;
    }
    ~LoadedCurl()
    {
        if (ready_)
            library_.globalCleanup();
    }
    LoadedCurl(const LoadedCurl&) = delete;
    LoadedCurl& operator=(const LoadedCurl&) = delete;

    const CurlLibrary* Library(std::string& error) const
    {
        // Copied on every call: empty after a successful load, the same message after a failed
        // one, which is never retried.
        error = error_;
        return ready_ ? &library_ : nullptr;
    }

private:
    CurlLibrary library_;
    std::string error_;
    bool ready_ = false;
};

} // namespace

const CurlLibrary* CurlLibrary::Get(std::string& error)
{
    static const LoadedCurl loaded;
    return loaded.Library(error);
}

} // namespace trawlix
