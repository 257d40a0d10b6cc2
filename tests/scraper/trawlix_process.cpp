/*
 * Runs the trawlix program at TRAWLIX_PATH and keeps temporary folders for its test files.
 * RunTrawlix builds the child's environment and argv, spawns it with stdout and stderr on pipes,
 * and drains both pipes until they close or the time limit passes. It then kills a child that is
 * still running and reaps it. TempFolder makes a unique folder with mkdtemp and removes it
 * recursively when destroyed; Write puts files into it, and Read returns any file's bytes.
 */
#include "tests/scraper/trawlix_process.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace trawlix_test {

namespace {

// The match ignores case, so "HTTPS_Proxy" counts as a proxy variable.
bool IsProxyVariable(const std::string& name)
{
    std::string lower;
    for (const char c : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "http_proxy" || lower == "https_proxy" || lower == "all_proxy" || lower == "no_proxy";
}

} // namespace

ProcessResult RunTrawlix(const std::vector<std::string>& arguments,
                         const std::map<std::string, std::optional<std::string>>& environment,
                         std::chrono::seconds timeLimit)
{
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // An entry with no '=' makes find return npos, so the whole entry is taken as the name.
        const std::string name = text.substr(0, text.find('='));
        // Skipping names that the map holds lets its value win, and lets an empty optional remove
        // the variable.
        if (!IsProxyVariable(name) && environment.count(name) == 0)
            variables.push_back(text);
    }
    for (const auto& [name, value] : environment)
        if (value)
            variables.push_back(name + "=" + *value);

    // These pointers point into the buffers of `variables`, so that vector must not change after
    // this point.
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    std::vector<std::string> words{TRAWLIX_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int outPipe[2], errPipe[2];
    // With O_CLOEXEC, the child keeps only the descriptors that dup2 puts on 1 and 2.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // Stdin is /dev/null, so the child never waits on the test's own input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, TRAWLIX_PATH, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (spawned != 0)
        throw std::runtime_error("cannot start " TRAWLIX_PATH);

    ProcessResult result;
    pollfd streams[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* targets[2] = {&result.out, &result.err};
    int open = 2;
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        // The 200 ms timeout makes the loop recheck the deadline; a poll error or a timeout just
        // loops again.
        if (::poll(streams, 2, 200) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // An fd of -1 marks a closed stream, and poll ignores negative descriptors.
            if (streams[i].fd < 0 || streams[i].revents == 0)
                continue;
            char chunk[65536];
            // A read of 0 bytes (end of file) or any error other than EINTR closes that stream.
            const ssize_t got = ::read(streams[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                targets[i]->append(chunk, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(streams[i].fd);
                streams[i].fd = -1;
                --open;
            }
        }
    }
    // A stream still open when the deadline passes means the child is still running.
    if (open > 0)
        ::kill(child, SIGKILL); // a hang: the test fails on the exit code
    for (const pollfd& stream : streams)
        if (stream.fd >= 0)
            ::close(stream.fd);
    int status = 0;
    // After SIGKILL, the status records a signal, so the exit code becomes -1.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TempFolder::TempFolder()
{
    // mkdtemp replaces the trailing XXXXXX in the buffer in place, and that buffer becomes the
    // path.
    std::string pattern = (std::filesystem::temp_directory_path() / "trawlix-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::Write(const std::string& name, const std::string& content) const
{
    const std::string path = path_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

std::string TempFolder::Read(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

} // namespace trawlix_test
