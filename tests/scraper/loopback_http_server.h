#pragma once
// A small HTTP server on 127.0.0.1 (a free port) for the trawlix tests. It records every request
// exactly as received and answers with whatever the test's responder returns.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace trawlix_test {

class LoopbackHttpServer
{
public:
    // Gets the raw request (up to and including the empty line) and returns the raw response;
    // an empty response leaves the connection open and silent until the server stops.
    using Responder = std::function<std::string(const std::string& request)>;

    explicit LoopbackHttpServer(Responder responder);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int Port() const { return port_; }
    std::string HostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> Requests() const;

    // From now on every response goes out `bytes` at a time, one piece per `interval` (a server
    // that trickles); by default a response is sent at once.
    void SendSlowly(std::size_t bytes, std::chrono::milliseconds interval);

    // A whole response: status line, Content-Length and the body.
    static std::string Response(const std::string& status, const std::string& body,
                                const std::string& extraHeaders = "");

private:
    void Serve();

    Responder responder_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> pieceBytes_{0}; // 0: all at once
    std::atomic<std::chrono::milliseconds> pieceInterval_{std::chrono::milliseconds(0)};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<int> silentConnections_;
    std::thread thread_;
};

// A parsed request: the request line and the headers as "Name: value" lines in order.
struct HttpRequest
{
    std::string requestLine;
    std::vector<std::string> headers;
};
HttpRequest ParseRequest(const std::string& raw);

} // namespace trawlix_test
