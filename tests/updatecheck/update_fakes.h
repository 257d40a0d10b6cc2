// Helpers for the update check suites: a loopback web server with fixed pages that logs the paths
// asked for, and recording stand-ins for the result dialog and the tool start.
#pragma once

#include "tests/scraper/loopback_http_server.h"
#include "updatecheck/update_seams.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vl::test {

// Pages by path ("/app/version.txt"); every other path answers 404. A page set to the empty
// response keeps its connection silent (a stalled server). The site answers one request at a
// time.
class WebSite
{
public:
    WebSite() : server_([this](const std::string& request) { return Answer(request); }) {}

    void Page(const std::string& path, const std::string& body)
    {
        Raw(path, trawlix_test::LoopbackHttpServer::Response("200 OK", body));
    }
    void Raw(const std::string& path, const std::string& response)
    {
        std::lock_guard lock(mutex_);
        responses_[path] = response;
    }
    // A page that is answered only after this long (a slow server).
    void SlowPage(const std::string& path, const std::string& body, std::chrono::milliseconds delay)
    {
        Page(path, body);
        std::lock_guard lock(mutex_);
        delays_[path] = delay;
    }
    std::string Url(const std::string& path) const { return "http://" + server_.HostAndPort() + path; }

    // The paths asked for, in order.
    std::vector<std::string> Paths() const
    {
        std::vector<std::string> paths;
        for (const std::string& request : server_.Requests())
            paths.push_back(PathOf(request));
        return paths;
    }

private:
    static std::string PathOf(const std::string& request)
    {
        const std::string line = trawlix_test::ParseRequest(request).requestLine;
        const std::size_t start = line.find(' ');
        const std::size_t end = line.rfind(' ');
        return start == std::string::npos || end <= start ? line : line.substr(start + 1, end - start - 1);
    }
    std::string Answer(const std::string& request)
    {
        std::chrono::milliseconds delay{0};
        std::string response = trawlix_test::LoopbackHttpServer::Response("404 Not Found", "no such page");
        {
            std::lock_guard lock(mutex_);
            const std::string path = PathOf(request);
            if (const auto found = responses_.find(path); found != responses_.end())
                response = found->second;
            if (const auto found = delays_.find(path); found != delays_.end())
                delay = found->second;
        }
        std::this_thread::sleep_for(delay);
        return response;
    }

    std::mutex mutex_;
    std::map<std::string, std::string> responses_;
    std::map<std::string, std::chrono::milliseconds> delays_;
    trawlix_test::LoopbackHttpServer server_;
};

// A port on 127.0.0.1 where nothing listens.
inline int ClosedPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

class RecordingResultDialog final : public update::UpdateResultDialog
{
public:
    void Run(const update::UpdateResultTexts& texts) override { shown.push_back(texts); }
    std::vector<update::UpdateResultTexts> shown;
};

class RecordingToolStarter final : public update::ToolStarter
{
public:
    struct Start
    {
        std::string program;
        std::vector<std::string> arguments;
        std::string workingFolder;
    };
    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& workingFolder) override
    {
        starts.push_back({program, arguments, workingFolder});
        return true;
    }
    std::vector<struct Start> starts;
};

} // namespace vl::test
