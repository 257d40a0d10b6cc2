#include "scraper/page_fetch.h"

#include "scraper/curl_library.h"
#include "scraper/output_file.h"
#include "scraper/receive_buffer.h"

#include <algorithm>
#include <cstring>

namespace trawlix {

bool ParseUsernamePassword(const std::string& text, std::string& user, std::string& password)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    const std::size_t secondColon = text.find(':', colon + 1);
    user = text.substr(0, colon);
    password = text.substr(colon + 1, secondColon == std::string::npos ? std::string::npos : secondColon - colon - 1);
    return true;
}

namespace {

constexpr long kMaxRedirects = 10;
constexpr long kReadSize = 512L * 1024;

// The request line cannot carry blanks, control bytes or bytes above 127, and a "#" would end
// the address: those are sent percent-encoded, everything else exactly as given.
std::string RequestTarget(const std::string& requestPath)
{
    if (requestPath.empty())
        return "/";
    static const char kHex[] = "0123456789ABCDEF";
    std::string target;
    target.reserve(requestPath.size());
    for (const char c : requestPath) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || c == '#') {
            target += '%';
            target += kHex[byte >> 4];
            target += kHex[byte & 0x0F];
        } else {
            target += c;
        }
    }
    return target;
}

// "name:1234" → "name" and "1234"; the port stays empty when the host has no digits after its
// last colon.
void SplitHostPort(const std::string& host, std::string& name, std::string& port)
{
    const std::size_t colon = host.rfind(':');
    if (colon != std::string::npos && colon + 1 < host.size() &&
        host.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
        name = host.substr(0, colon);
        port = host.substr(colon + 1);
    } else {
        name = host;
        port.clear();
    }
}

struct CurlHandles
{
    const CurlLibrary& curl;
    CURL* easy = nullptr;
    CURLU* url = nullptr;
    curl_slist* headers = nullptr;
    char* urlText = nullptr;

    explicit CurlHandles(const CurlLibrary& library) : curl(library) {}
    ~CurlHandles()
    {
        if (easy != nullptr)
            curl.easyCleanup(easy);
        if (url != nullptr)
            curl.urlCleanup(url);
        if (headers != nullptr)
            curl.slistFreeAll(headers);
        if (urlText != nullptr)
            curl.free(urlText);
    }
    CurlHandles(const CurlHandles&) = delete;
    CurlHandles& operator=(const CurlHandles&) = delete;
};

// "http://" + host + optional port, through libcurl's own parser so that a host name that could
// smuggle anything into the request is refused; then the request path.
CURLUcode BuildUrl(CurlHandles& handles, const std::string& host, const std::string& requestPath, std::string& url)
{
    std::string name, port;
    SplitHostPort(host, name, port);
    handles.url = handles.curl.url();
    if (handles.url == nullptr)
        return CURLUE_OUT_OF_MEMORY;
    CURLUcode code = handles.curl.urlSet(handles.url, CURLUPART_SCHEME, "http", 0);
    if (code == CURLUE_OK)
        code = handles.curl.urlSet(handles.url, CURLUPART_HOST, name.c_str(), 0);
    if (code == CURLUE_OK && !port.empty())
        code = handles.curl.urlSet(handles.url, CURLUPART_PORT, port.c_str(), 0);
    if (code == CURLUE_OK)
        code = handles.curl.urlGet(handles.url, CURLUPART_URL, &handles.urlText, 0);
    if (code == CURLUE_OK) {
        url = handles.urlText;
        if (!url.empty() && url.back() == '/')
            url.pop_back();
        url += RequestTarget(requestPath);
    }
    return code;
}

struct Receiver
{
    ReceiveBuffer& buffer;
    const ScrapeOptions& options;
    bool full = false;
};

// Stores what fits; once the buffer is full the transfer is ended, the rest never read.
std::size_t Receive(char* data, std::size_t size, std::size_t count, void* context)
{
    auto& receiver = *static_cast<Receiver*>(context);
    const std::size_t offered = size * count;
    const std::size_t taken = std::min(offered, receiver.buffer.Room());
    if (taken == 0 && offered > 0)
        return 0;
    std::memcpy(receiver.buffer.Data() + receiver.buffer.Length(), data, taken);
    receiver.buffer.SetLength(receiver.buffer.Length() + taken);
    if (receiver.options.verbose)
        WriteLine(receiver.options.out, "Received " + std::to_string(taken) + " bytes");
    if (receiver.buffer.Room() == 0)
        receiver.full = true;
    return taken;
}

} // namespace

SearchOutcome FetchHttp(const std::string& host, const std::string& requestPath, const SearchExpression& expression,
                        ResultList& results, const ScrapeOptions& options)
{
    std::string user, password;
    const bool withCredentials = !options.userPassword.empty();
    if (withCredentials) {
        if (!ParseUsernamePassword(options.userPassword, user, password)) {
            WriteLine(options.err, "Error, invalid username:password string, format must be "
                                   "<username>:<password>");
            return SearchOutcome::NotMatched;
        }
        if (options.verbose) {
            WriteLine(options.out, "Username: " + user);
            // The password itself never reaches the console.
            WriteLine(options.out, std::string("Password: ") + (password.empty() ? "" : "********"));
        }
    }

    std::string loadError;
    const CurlLibrary* curl = CurlLibrary::Get(loadError);
    if (curl == nullptr) {
        WriteLine(options.err, "Error could not load the HTTP client: " + loadError);
        return SearchOutcome::NotMatched;
    }
    if (options.verbose)
        WriteLine(options.out, "Connecting to " + host);

    CurlHandles handles(*curl);
    std::string url;
    const CURLUcode urlCode = BuildUrl(handles, host, requestPath, url);
    if (urlCode != CURLUE_OK) {
        WriteLine(options.err, "Error while connecting to HTTP server=" + host + ", error=" + std::to_string(urlCode));
        return SearchOutcome::NotMatched;
    }
    handles.easy = curl->easyInit();
    if (handles.easy == nullptr) {
        WriteLine(options.err, "Could not connect to HTTP server=" + host);
        return SearchOutcome::NotMatched;
    }
    if (options.verbose) {
        WriteLine(options.out, "Connected OK");
        WriteLine(options.out, "Sending request: " + requestPath);
    }

    ReceiveBuffer buffer;
    if (!buffer.Allocate()) {
        WriteLine(options.err, "Error could not allocate memory");
        return SearchOutcome::NotMatched;
    }
    Receiver receiver{buffer, options};

    const std::string hostHeader = "Host: " + host;
    for (const char* header : {hostHeader.c_str(), "Accept: text/*", "Pragma: no-cache"}) {
        curl_slist* extended = curl->slistAppend(handles.headers, header);
        if (extended == nullptr) {
            WriteLine(options.err, "Error while sending a request to HTTP server=" + host);
            return SearchOutcome::NotMatched;
        }
        handles.headers = extended;
    }

    CURL* easy = handles.easy;
    CURLcode code = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK)
            code = curl->easySetopt(easy, option, value);
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PATH_AS_IS, 1L); // the path goes out as written, "/../" included
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    set(CURLOPT_HTTPHEADER, handles.headers);
    set(CURLOPT_USERAGENT, "trawlix");
    // Only plain HTTP, also after a redirect; nothing else is ever fetched or read.
    set(CURLOPT_PROTOCOLS_STR, "http");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    // A server that stops sending, or sends a few bytes now and then, ends the transfer instead
    // of keeping the run going for hours.
    set(CURLOPT_LOW_SPEED_LIMIT, options.slowTransferBytesPerSecond);
    set(CURLOPT_LOW_SPEED_TIME, options.slowTransferSeconds);
    set(CURLOPT_NOSIGNAL, 1L);
    // Large reads: a 2 MiB page arrives in a few calls instead of 128 of the default 16 KiB.
    set(CURLOPT_BUFFERSIZE, kReadSize);
    set(CURLOPT_WRITEFUNCTION, &Receive);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&receiver));
    if (withCredentials) {
        // Sent only when the server asks, in the strongest form it offers; never to another host.
        set(CURLOPT_USERNAME, user.c_str());
        set(CURLOPT_PASSWORD, password.c_str());
        set(CURLOPT_HTTPAUTH, static_cast<unsigned long>(CURLAUTH_ANY));
    }
    if (code != CURLE_OK) {
        WriteLine(options.err,
                  "Error while sending a request to HTTP server=" + host + ", error=" + std::to_string(code));
        return SearchOutcome::NotMatched;
    }

    if (options.verbose)
        WriteLine(options.out, "Waiting for response...");
    code = curl->easyPerform(easy);
    if (code == CURLE_WRITE_ERROR && receiver.full)
        code = CURLE_OK; // the buffer is full: the rest of the page is not read
    if (code != CURLE_OK) {
        // Before the request went out it is a sending error; after that, a reading error.
        long requestSize = 0;
        curl->easyGetinfo(easy, CURLINFO_REQUEST_SIZE, &requestSize);
        if (requestSize > 0)
            WriteLine(options.err, "Error Reading page, error=" + std::to_string(code));
        else
            WriteLine(options.err,
                      "Error while sending a request to HTTP server=" + host + ", error=" + std::to_string(code));
        return SearchOutcome::NotMatched;
    }
    if (options.verbose && !receiver.full)
        WriteLine(options.out, "Received 0 bytes");

    const std::string_view text = buffer.Text();
    const SearchOutcome outcome = RunSearchLoop(text, expression, results, options);
    if (options.logReceived)
        WriteOutputFile(options.logFile, text, "Writing stream to ", "Could not write stream to ", options);
    return outcome;
}

} // namespace trawlix
