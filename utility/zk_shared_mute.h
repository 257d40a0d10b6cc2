// The mute that the copies of the program of one user share over the one mixer (a copy per X
// display may run): the volume to give back and the copies that hold the sound muted, kept in a
// small file in the user's runtime folder, so that what a killed copy muted is given back by the
// next copy that finds it holds the sound no more. Each change runs under the file's lock.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// A process, told apart from a later one with the same pid by the moment it started.
struct ZkMuteHolder
{
    pid_t pid = 0;
    unsigned long long started = 0; // clock ticks after boot (/proc/<pid>/stat); 0 when unknown

    bool operator==(const ZkMuteHolder&) const = default;
};

struct ZkMuteState
{
    // The most holders a list keeps: one for each copy that holds the sound muted, which is one a
    // display; more are dropped.
    static constexpr std::size_t kMaxHolders = 1024;
    // What a file of that many holders can come to; a larger file is damaged.
    static constexpr std::size_t kMaxFileBytes = 64 * 1024;

    std::optional<float> level;        // the volume to give back; none while nothing was turned down
    std::vector<ZkMuteHolder> holders; // the copies that hold the sound muted
};

// Where the shared mute tells of a damaged file (one line, no line end). A plain function: it may
// be called on any thread, also from an exit handler.
using ZkMuteReport = void (*)(const char* line);

class ZkSharedMute
{
public:
    // `path`: the file; it is made private to the user and never removed (a copy may wait for its
    // lock). `self`: this copy. `alive`: whether a holder still runs. `report`: where a damaged
    // file is told of (none: nowhere).
    explicit ZkSharedMute(std::string path, ZkMuteHolder self = ThisProcess(),
                          std::function<bool(const ZkMuteHolder&)> alive = IsAlive, ZkMuteReport report = nullptr);

    // Runs `change` on the state, with the file locked and the holders that no longer run taken
    // out, and keeps what it leaves. A file larger than any holder list is damaged: it is read no
    // further, reported, and `change` runs on an empty state. False when the file cannot be read
    // (`change` did not run) or what it left cannot be written.
    bool Change(const std::function<void(ZkMuteState&)>& change) const;

    const ZkMuteHolder& Self() const { return self_; }
    static ZkMuteHolder ThisProcess();
    // The process still runs and is the one that was written down: a pid given to another process
    // since has another start time. A start time that could not be read (0) counts only while the
    // pid's process of now cannot be read either.
    static bool IsAlive(const ZkMuteHolder& holder);

private:
    std::string path_;
    ZkMuteHolder self_;
    std::function<bool(const ZkMuteHolder&)> alive_;
    ZkMuteReport report_;
};
