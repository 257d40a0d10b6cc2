// The HTTP side against a server on 127.0.0.1 that records each request: the exact request line
// and headers, credentials, error statuses, the 2 MiB cut, zero bytes, CR LF, the log file,
// redirects, a stalled or trickling server and addresses that try to smuggle text into the request.

#include "scraper/page_fetch.h"
#include "scraper/search_expression.h"
#include "tests/scraper/loopback_http_server.h"
#include "tests/scraper/trawlix_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using trawlix_test::HttpRequest;
using trawlix_test::LoopbackHttpServer;
using trawlix_test::ParseRequest;
using trawlix_test::ProcessResult;
using trawlix_test::RunTrawlix;
using trawlix_test::TempFolder;

// Runs the trawlix program against LoopbackHttpServer and checks what each request contained, what
// was printed and what was logged. Most tests start the program as a process with RunTrawlix, read
// back the recorded raw requests, and split them with ParseRequest. The two slow-server tests
// instead call FetchHttp in this process through FetchSlowly, with a one-second slow-transfer
// limit. Each server object runs its own thread, so its requests and pacing belong to one test.
// The tests expect exit code 255 both when a match is printed and when none is found.
constexpr int kExitCode = 255;
// What the program prints on standard output when nothing is found, including after connection or
// credential errors.
const std::string kNoMatch = "Error Could not match expression\n";

// The lambda captures status, body and headers by value, so the responder keeps its own copies
// after the caller's strings go away.
LoopbackHttpServer::Responder Serve(const std::string& status, const std::string& body,
                                    const std::string& extraHeaders = "")
{
    return [=](const std::string&) { return LoopbackHttpServer::Response(status, body, extraHeaders); };
}

// The header order is not checked, only the exact set, so both sides are sorted before they are
// compared.
std::vector<std::string> Sorted(std::vector<std::string> lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(TrawlixHttp, RequestLineAndHeadersAreExactlyThese)
{
    LoopbackHttpServer server(Serve("200 OK", "<p>price: 42</p>"));
    const std::string host = server.HostAndPort();
    ProcessResult run = RunTrawlix({"-g", "-u", host + "/shop/item.html?id=7&x=y", "-e", "price: (\\d+)"});
    EXPECT_EQ(run.out, "42\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, kExitCode);

    // An upper-case scheme and a host with no path still give a request for "/".
    run = RunTrawlix({"-g", "-u", "HTTP://" + host, "-e", "price: (\\d+)"});
    EXPECT_EQ(run.out, "42\n");

    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::vector<std::string> headers =
        Sorted({"Host: " + host, "User-Agent: trawlix", "Accept: text/*", "Pragma: no-cache"});
    HttpRequest request = ParseRequest(requests[0]);
    EXPECT_EQ(request.requestLine, "GET /shop/item.html?id=7&x=y HTTP/1.0");
    EXPECT_EQ(Sorted(request.headers), headers);
    request = ParseRequest(requests[1]);
    EXPECT_EQ(request.requestLine, "GET / HTTP/1.0");
    EXPECT_EQ(Sorted(request.headers), headers);
}

TEST(TrawlixHttp, VerboseProgress)
{
    LoopbackHttpServer server(Serve("200 OK", "value=5"));
    const std::string host = server.HostAndPort();
    const ProcessResult run = RunTrawlix({"-v", "-u", host + "/v", "-e", "value=(\\d)"});
    // With rfind at 0, the output must begin with this text. "Received 7 bytes" is the length of
    // the body "value=5", and the zero count marks the end of the transfer.
    EXPECT_EQ(run.out.rfind("Connecting to " + host +
                                "\nConnected OK\nSending request: /v\n"
                                "Waiting for response...\nReceived 7 bytes\nReceived 0 bytes\n"
                                "Performing non-greedy search for: value=(\\d)\nFound match\n5\n",
                            0),
              0u)
        << run.out;
}

TEST(TrawlixHttp, ErrorStatusBodyIsSearched)
{
    LoopbackHttpServer server(Serve("404 Not Found", "<h1>Page 404 is gone</h1>"));
    const ProcessResult run = RunTrawlix({"-g", "-u", server.HostAndPort() + "/x", "-e", "Page (\\d+)"});
    EXPECT_EQ(run.out, "404\n");
    EXPECT_EQ(run.err, "");
}

TEST(TrawlixHttp, CredentialsAnswerTheServersChallenge)
{
    LoopbackHttpServer server([](const std::string& request) {
        if (request.find("Authorization:") == std::string::npos)
            return LoopbackHttpServer::Response("401 Unauthorized", "denied",
                                                "WWW-Authenticate: Basic realm=\"test\"\r\n");
        return LoopbackHttpServer::Response("200 OK", "secret page");
    });
    // The log is expected to hold only the final page, not the body of the 401 challenge.
    TempFolder folder;
    const std::string log = folder.Path() + "/page.log";
    const ProcessResult run =
        RunTrawlix({"-v", "-a", "bob:s3cret", "-l", log, "-u", server.HostAndPort() + "/p", "-e", "(secret) page"});
    EXPECT_NE(run.out.find("Username: bob\nPassword: ********\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Found match\nsecret\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("s3cret"), std::string::npos);
    EXPECT_EQ(run.err.find("s3cret"), std::string::npos);
    EXPECT_EQ(TempFolder::Read(log), "secret page"); // the body of the challenge is not kept

    // A third part after a second colon is ignored.
    RunTrawlix({"-a", "a:b:c", "-u", server.HostAndPort() + "/p", "-e", "(secret)"});

    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    // Four headers are the same set checked in the first test, with no Authorization.
    EXPECT_EQ(ParseRequest(requests[0]).headers.size(), 4u); // no credentials unasked
    const std::vector<std::string> answered = ParseRequest(requests[1]).headers;
    EXPECT_NE(std::find(answered.begin(), answered.end(), "Authorization: Basic Ym9iOnMzY3JldA=="), answered.end());
    // Index 3 is the answered request of the second run; index 2 is its unasked request.
    const std::vector<std::string> third = ParseRequest(requests[3]).headers;
    EXPECT_NE(std::find(third.begin(), third.end(), "Authorization: Basic YTpi"), third.end());
}

TEST(TrawlixHttp, CredentialsWithoutColonSendNoRequest)
{
    LoopbackHttpServer server(Serve("200 OK", "x"));
    const ProcessResult run = RunTrawlix({"-a", "bob", "-u", server.HostAndPort() + "/", "-e", "x"});
    EXPECT_EQ(run.err, "Error, invalid username:password string, format must be <username>:<password>\n");
    EXPECT_EQ(run.out, kNoMatch);
    EXPECT_EQ(run.exitCode, kExitCode);
    // The bad credential string stops the program before any connection, yet it still prints
    // kNoMatch and exits with 255.
    EXPECT_TRUE(server.Requests().empty());
}

TEST(TrawlixHttp, LongPageIsCutAndLogged)
{
    // 2 MiB is 2097152 bytes, so the cut keeps 2097150 bytes of fill plus "y". The "z" and the w's
    // are dropped, and greedy "(y.*)" can only match "y".
    const std::string fill(2097150, 'x');
    LoopbackHttpServer server(Serve("200 OK", fill + "yz" + std::string(100000, 'w')));
    TempFolder folder;
    const std::string log = folder.Path() + "/page.log";
    ProcessResult run = RunTrawlix({"-g", "-l", log, "-u", server.HostAndPort() + "/big", "-e", "(y.*)"});
    EXPECT_EQ(run.out, "y\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(TempFolder::Read(log), fill + "y");
}

TEST(TrawlixHttp, ZeroByteEndsTheTextAndTheLog)
{
    // The explicit length 8 keeps the zero byte in the string, so "123" reaches the server but is
    // neither searched nor logged.
    LoopbackHttpServer server(Serve("200 OK", std::string("abc\0 123", 8)));
    TempFolder folder;
    const std::string log = folder.Path() + "/page.log";
    const ProcessResult run = RunTrawlix({"-l", log, "-u", server.HostAndPort() + "/z", "-e", "(\\d+)"});
    EXPECT_EQ(run.out, kNoMatch);
    EXPECT_EQ(TempFolder::Read(log), "abc");
}

TEST(TrawlixHttp, PagesKeepTheirCarriageReturns)
{
    LoopbackHttpServer server(Serve("200 OK", "1\r\n2\r\n"));
    // The expression needs "\r\n" after each digit, so the match only works if the page arrives
    // with its carriage returns; -m then gives both digits.
    EXPECT_EQ(RunTrawlix({"-m", "-u", server.HostAndPort() + "/", "-e", "(\\d)\\r\\n"}).out, "1\n2\n");
}

TEST(TrawlixHttp, UnwritableLogStillPrintsTheResults)
{
    LoopbackHttpServer server(Serve("200 OK", "n=3"));
    const std::string log = "/no/such/folder/page.log";
    const ProcessResult run = RunTrawlix({"-l", log, "-u", server.HostAndPort() + "/", "-e", "n=(\\d)"});
    // A log that cannot be written produces a message on stderr, and the search continues.
    EXPECT_EQ(run.err, "Could not write stream to " + log + "\n");
    EXPECT_EQ(run.out, "3\n");
}

TEST(TrawlixHttp, RedirectsAreFollowedOverHttpOnly)
{
    TempFolder folder;
    const std::string secret = folder.Write("secret.txt", "local secret");
    // /moved answers with a relative Location that leads to the 200 page. /tofile points to a
    // local file that must not be read.
    LoopbackHttpServer server([&](const std::string& request) {
        if (request.rfind("GET /moved ", 0) == 0)
            return LoopbackHttpServer::Response("301 Moved", "old", "Location: /new\r\n");
        if (request.rfind("GET /tofile ", 0) == 0)
            return LoopbackHttpServer::Response("302 Found", "", "Location: file://" + secret + "\r\n");
        return LoopbackHttpServer::Response("200 OK", "new page");
    });
    const std::string log = folder.Path() + "/page.log";
    EXPECT_EQ(RunTrawlix({"-l", log, "-u", server.HostAndPort() + "/moved", "-e", "(\\w+) page"}).out, "new\n");
    EXPECT_EQ(TempFolder::Read(log), "new page");

    const ProcessResult run = RunTrawlix({"-u", server.HostAndPort() + "/tofile", "-e", "(local secret)"});
    EXPECT_EQ(run.out, kNoMatch);
    EXPECT_EQ(run.err.rfind("Error Reading page, error=", 0), 0u) << run.err;
}

TEST(TrawlixHttp, AddressesCannotAddToTheRequest)
{
    LoopbackHttpServer server(Serve("200 OK", "ok"));
    const std::string host = server.HostAndPort();
    // A host with a line break is refused before anything is sent.
    ProcessResult run = RunTrawlix({"-u", host + "\r\nX-Injected: 1/", "-e", "(ok)"});
    // The check is a prefix match, because the rest of the message is not fixed here.
    EXPECT_EQ(run.err.rfind("Error while connecting to HTTP server=", 0), 0u) << run.err;
    EXPECT_TRUE(server.Requests().empty());
    // Blanks and control bytes in the path are sent percent-encoded.
    run = RunTrawlix({"-u", host + "/a b\r\nX-Injected: 1", "-e", "(ok)"});
    EXPECT_EQ(run.out, "ok\n");
    ASSERT_EQ(server.Requests().size(), 1u);
    const HttpRequest request = ParseRequest(server.Requests()[0]);
    // Blank, CR and LF become %20, %0D and %0A, so the text stays inside the request line and the
    // header count stays at four.
    EXPECT_EQ(request.requestLine, "GET /a%20b%0D%0AX-Injected:%201 HTTP/1.0");
    EXPECT_EQ(request.headers.size(), 4u);
    // A "#" is part of the page's path here, not the start of a fragment that is left unsent.
    EXPECT_EQ(RunTrawlix({"-u", host + "/notes#2.html?q=#x", "-e", "(ok)"}).out, "ok\n");
    ASSERT_EQ(server.Requests().size(), 2u);
    // Both '#' characters are sent as %23, and the part after them is kept.
    EXPECT_EQ(ParseRequest(server.Requests()[1]).requestLine, "GET /notes%232.html?q=%23x HTTP/1.0");
}

TEST(TrawlixHttp, RefusedConnection)
{
    // A port held by a socket that does not listen: connections to it are refused, and no other
    // test can take it meanwhile.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // Value initialisation leaves sin_port at 0, so bind picks a free port, which getsockname then
    // reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string host = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    const ProcessResult run = RunTrawlix({"-u", host + "/", "-e", "x"});
    ::close(probe);
    EXPECT_EQ(run.err, "Error while sending a request to HTTP server=" + host + ", error=7\n");
    EXPECT_EQ(run.out, kNoMatch);
    EXPECT_EQ(run.exitCode, kExitCode);
}

// What FetchSlowly returns: the outcome, what went to the error stream, and the results as
// strings.
struct InProcessFetch
{
    trawlix::SearchOutcome outcome;
    std::string err;
    std::vector<std::string> results;
};

// FetchHttp in this process, so that the slow-transfer time can be shortened for the test; the
// rate stays the program's own.
InProcessFetch FetchSlowly(const LoopbackHttpServer& server, const std::string& expression)
{
    trawlix::ScrapeOptions options;
    std::ostringstream out, err;
    options.out = &out;
    options.err = &err;
    options.greedy = true;
    // The time limit is shortened to one second for the test, while the minimum transfer rate
    // stays the program's own.
    options.slowTransferSeconds = 1;
    trawlix::ResultList results;
    // The second argument turns off case folding.
    const trawlix::SearchExpression compiled(expression, false);
    // A braced list is evaluated left to right, so err.str() is taken only after FetchHttp has
    // returned and written its message.
    InProcessFetch fetch{trawlix::FetchHttp(server.HostAndPort(), "/", compiled, results, options), err.str(), {}};
    for (std::size_t i = 0; i < results.Size(); ++i)
        fetch.results.emplace_back(results[i]);
    return fetch;
}

TEST(TrawlixHttp, StalledServerEndsWithAReadError)
{
    // An empty response makes the server keep the connection open without sending anything, so the
    // fetch must give up on its own clock.
    LoopbackHttpServer server([](const std::string&) { return std::string(); }); // never answers
    const InProcessFetch fetch = FetchSlowly(server, "x");
    EXPECT_EQ(fetch.outcome, trawlix::SearchOutcome::NotMatched);
    EXPECT_EQ(fetch.err, "Error Reading page, error=28\n");
    EXPECT_TRUE(fetch.results.empty());
}

TEST(TrawlixHttp, TricklingServerEndsLikeAStalledOne)
{
    // About 900 bytes a second, just below the slowest rate kept going; the whole page would
    // take three seconds and its match comes last.
    LoopbackHttpServer server(Serve("200 OK", std::string(2700, '.') + "<b>42</b>"));
    // Pacing is set before the fetch starts; the server thread reads it when it begins each
    // response.
    server.SendSlowly(45, std::chrono::milliseconds(50));
    const InProcessFetch fetch = FetchSlowly(server, "<b>(\\d+)</b>");
    EXPECT_EQ(fetch.outcome, trawlix::SearchOutcome::NotMatched);
    EXPECT_EQ(fetch.err, "Error Reading page, error=28\n");
    EXPECT_TRUE(fetch.results.empty());
}

} // namespace
