#include "utility/zk_shared_mute.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Plain C calls only: a way out may change the state from an exit handler, when little else of
// the program is left.

// The start time of a process (field 22 of /proc/<pid>/stat), 0 when it cannot be read.
unsigned long long StartTimeOf(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[1024];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0)
        return 0;
    text[got] = '\0';
    // The command name may hold blanks and parentheses: the fields start after the last ')'.
    const char* field = std::strrchr(text, ')');
    if (field == nullptr)
        return 0;
    // From the state (field 3) on, skip to field 22.
    for (int number = 2; number < 22 && field != nullptr; ++number)
        field = std::strchr(field + 1, ' ');
    return field != nullptr ? std::strtoull(field + 1, nullptr, 10) : 0;
}

constexpr long kMillion = 1000000;
// How long a change waits for the file's lock: 200 tries 10 ms apart.
constexpr int kLockAttempts = 200;
constexpr useconds_t kLockRetryMicroseconds = 10000;

// "level <volume in millionths>" and "holder <pid> <start>" lines (whole numbers: no locale's
// decimal sign between copies); anything else is passed over.
ZkMuteState Parse(const std::string& text)
{
    ZkMuteState state;
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        long level = 0;
        int pid = 0;
        unsigned long long started = 0;
        if (std::sscanf(line.c_str(), "level %ld", &level) == 1 && level > 0 && level <= kMillion)
            state.level = float(double(level) / kMillion);
        else if (std::sscanf(line.c_str(), "holder %d %llu", &pid, &started) == 2 && pid > 0 &&
                 state.holders.size() < ZkMuteState::kMaxHolders)
            state.holders.push_back(ZkMuteHolder{pid_t(pid), started});
    }
    return state;
}

std::string Format(const ZkMuteState& state)
{
    std::string text;
    char line[96];
    if (state.level) {
        std::snprintf(line, sizeof line, "level %ld\n", std::lround(double(*state.level) * kMillion));
        text += line;
    }
    for (const ZkMuteHolder& holder : state.holders) {
        std::snprintf(line, sizeof line, "holder %d %llu\n", int(holder.pid), holder.started);
        text += line;
    }
    return text;
}

static_assert(sizeof "level 1000000\n" - 1 +
                      (ZkMuteState::kMaxHolders + 1) * (sizeof "holder 2147483647 18446744073709551615\n" - 1) <=
                  ZkMuteState::kMaxFileBytes,
              "a list of holders, with one more that joins it, fits the file's limit");

enum class ReadResult { Whole, Failed, TooLarge };

// Reads the whole file, but never more than a holder list can come to.
ReadResult ReadAll(int fd, std::string& text)
{
    text.clear();
    char buffer[4096];
    for (off_t offset = 0;;) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ReadResult::Failed;
        if (got == 0)
            return ReadResult::Whole;
        text.append(buffer, std::size_t(got));
        offset += got;
        if (text.size() > ZkMuteState::kMaxFileBytes)
            return ReadResult::TooLarge;
    }
}

bool WriteAll(int fd, const std::string& text)
{
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t put = pwrite(fd, text.data() + done, text.size() - done, off_t(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += std::size_t(put);
    }
    return ftruncate(fd, off_t(text.size())) == 0;
}

} // namespace

ZkSharedMute::ZkSharedMute(std::string path, ZkMuteHolder self, std::function<bool(const ZkMuteHolder&)> alive,
                           ZkMuteReport report)
    : path_(std::move(path)), self_(self), alive_(std::move(alive)), report_(report)
{}

ZkMuteHolder ZkSharedMute::ThisProcess()
{
    return ZkMuteHolder{getpid(), StartTimeOf(getpid())};
}

bool ZkSharedMute::IsAlive(const ZkMuteHolder& holder)
{
    if (holder.pid <= 0 || (kill(holder.pid, 0) != 0 && errno != EPERM))
        return false;
    // A pid given to another process since: its start differs. An unknown start (0) is judged as
    // the pid's process of now would be written down.
    return StartTimeOf(holder.pid) == holder.started;
}

bool ZkSharedMute::Change(const std::function<void(ZkMuteState&)>& change) const
{
    if (path_.empty())
        return false;
    const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    // A file made before (or by hand) with a wider mode is made private too.
    struct stat st
    {};
    if (fstat(fd, &st) == 0 && (st.st_mode & 077) != 0)
        fchmod(fd, 0600);
    // Another copy holds the lock only for a moment; one that was stopped while it held it must
    // not hold up this copy's way out for good.
    int locked = -1;
    for (int attempt = 0; attempt < kLockAttempts && locked != 0; ++attempt) {
        locked = flock(fd, LOCK_EX | LOCK_NB);
        if (locked != 0)
            usleep(kLockRetryMicroseconds);
    }
    std::string text;
    const ReadResult read = locked == 0 ? ReadAll(fd, text) : ReadResult::Failed;
    bool done = read != ReadResult::Failed;
    if (done) {
        ZkMuteState state;
        if (read == ReadResult::TooLarge) {
            // Nothing that the copies write: the state starts afresh, written over the file.
            text.clear();
            text.shrink_to_fit();
            if (report_ != nullptr) {
                char line[512];
                std::snprintf(line, sizeof line, "Shared mute file %s is larger than %zu bytes: started afresh",
                              path_.c_str(), ZkMuteState::kMaxFileBytes);
                report_(line);
            }
        } else {
            state = Parse(text);
        }
        std::erase_if(state.holders, [&](const ZkMuteHolder& holder) { return !alive_(holder); });
        change(state);
        const std::string changed = Format(state);
        if (changed != text || read == ReadResult::TooLarge)
            done = WriteAll(fd, changed);
    }
    close(fd); // and with it the lock
    return done;
}
