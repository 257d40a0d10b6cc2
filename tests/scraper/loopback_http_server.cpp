#include "tests/scraper/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace trawlix_test {

LoopbackHttpServer::LoopbackHttpServer(Responder responder) : responder_(std::move(responder))
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0; // the system picks a free port
    socklen_t length = sizeof address;
    // Any failed step throws, so a constructed server always has a bound, listening socket and a
    // known port.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    // The thread starts last, after listener_ and port_ are set, because Serve uses them without
    // locking.
    thread_ = std::thread([this] { Serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Serve checks stopping_ between polls of at most 50 ms, so the join waits about that long at
    // most.
    stopping_ = true;
    thread_.join();
    ::close(listener_);
    // Parked connections are closed only here, so a client waiting on one sees end of file when
    // the server object is destroyed.
    for (const int connection : silentConnections_)
        ::close(connection);
}

std::vector<std::string> LoopbackHttpServer::Requests() const
{
    // Returns a copy under the lock, because the server thread may be appending at the same time.
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::string LoopbackHttpServer::Response(const std::string& status, const std::string& body,
                                         const std::string& extraHeaders)
{
    // Each header in extraHeaders must end in "\r\n" itself; the lone "\r\n" after it ends the
    // header block.
    return "HTTP/1.0 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nContent-Type: text/html\r\n" + extraHeaders + "\r\n" + body;
}

void LoopbackHttpServer::Serve()
{
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;

        std::string request;
        char chunk[4096];
        // A request is recorded even when it is incomplete, for example when the peer closes or
        // the server is stopping before a blank line arrives.
        while (request.find("\r\n\r\n") == std::string::npos && !stopping_) {
            pollfd readable{connection, POLLIN, 0};
            if (::poll(&readable, 1, 50) <= 0)
                continue;
            const ssize_t got = ::read(connection, chunk, sizeof chunk);
            if (got <= 0)
                break;
            request.append(chunk, static_cast<std::size_t>(got));
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(request);
        }
        const std::string response = responder_(request);
        if (response.empty()) {
            silentConnections_.push_back(connection);
            continue;
        }
        // The piece size is read once per response. With pacing off, the whole response is one
        // piece.
        const std::size_t piece = pieceBytes_ == 0 ? response.size() : pieceBytes_.load();
        std::size_t sent = 0;
        while (sent < response.size() && !stopping_) {
            // The sleep comes only between pieces, so the first piece goes out at once.
            if (sent > 0 && pieceBytes_ != 0)
                std::this_thread::sleep_for(pieceInterval_.load()); // the pace of a trickling server
            const ssize_t wrote =
                ::send(connection, response.data() + sent, std::min(piece, response.size() - sent), MSG_NOSIGNAL);
            if (wrote <= 0)
                break;
            sent += static_cast<std::size_t>(wrote);
        }
        ::shutdown(connection, SHUT_WR);
        ::close(connection);
    }
}

void LoopbackHttpServer::SendSlowly(std::size_t bytes, std::chrono::milliseconds interval)
{
    // The interval is stored before the byte count, so the thread, which reads the byte count
    // first, never sees pacing turned on without its interval set.
    pieceInterval_ = interval;
    pieceBytes_ = bytes;
}

HttpRequest ParseRequest(const std::string& raw)
{
    HttpRequest parsed;
    std::size_t start = 0;
    bool first = true;
    while (true) {
        const std::size_t end = raw.find("\r\n", start);
        // Parsing stops at the first empty line or when no further "\r\n" exists, so a body is
        // never read. For example, "GET / HTTP/1.0\r\nHost: h\r\n\r\n" gives the request line and
        // one header.
        if (end == std::string::npos || end == start)
            break;
        std::string line = raw.substr(start, end - start);
        if (first)
            parsed.requestLine = std::move(line);
        else
            parsed.headers.push_back(std::move(line));
        first = false;
        start = end + 2;
    }
    return parsed;
}

} // namespace trawlix_test
