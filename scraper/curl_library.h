#pragma once
// libcurl, loaded when the first HTTP fetch needs it. Linking it would make every start of the
// program map some forty shared libraries (TLS, LDAP, SSH, ...), which costs more than reading and
// searching a local file does; file input never pays for them this way.

#include <curl/curl.h>

#include <string>

namespace trawlix {

struct CurlLibrary
{
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_global_cleanup) globalCleanup = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
    decltype(&curl_url) url = nullptr;
    decltype(&curl_url_set) urlSet = nullptr;
    decltype(&curl_url_get) urlGet = nullptr;
    decltype(&curl_url_cleanup) urlCleanup = nullptr;
    decltype(&curl_free) free = nullptr;

    // The library, loaded and globally initialised once per process (cleaned up at exit); null
    // with `error` set when it cannot be loaded.
    static const CurlLibrary* Get(std::string& error);
};

} // namespace trawlix
