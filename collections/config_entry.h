// One file found by a scan of a file collection.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

// A last-write time as the directory search reports it: 100-nanosecond units since
// 1601-01-01 UTC. Zero means unknown.
struct ZkFileTime
{
    std::uint64_t ticks = 0;

    static ZkFileTime FromUnix(std::time_t seconds, long nanoseconds);
    std::time_t ToTimeT() const;
    bool IsZero() const { return ticks == 0; }
    friend bool operator==(ZkFileTime, ZkFileTime) = default;
};

// What a folder scan hands to a new entry about the file it found.
struct ZkFoundFile
{
    std::string name; // the name inside its folder
    bool isFolder = false;
    // Empty when the scan did not ask: the entry then reads it from the file when first asked,
    // since a stat per file would cost more than the whole listing.
    std::optional<ZkFileTime> lastWriteTime;
};

class ConfigEntry
{
    // The display name, derived from the path relative to the scanned folder. Fixed when the entry
    // is made: a collection indexes its entries by name, and a changed name would leave a stale
    // index behind. (Declared first: the constructor derives it before fullPath takes the path.)
    std::string name_;

public:
    std::string fullPath;       // the path as the scan built it
    bool duplicateName = false; // an earlier entry of the same collection had this name

    ConfigEntry() = default;
    ConfigEntry(std::string path, const std::string& baseFolder);
    virtual ~ConfigEntry() = default;
    ConfigEntry(const ConfigEntry&) = delete;
    ConfigEntry& operator=(const ConfigEntry&) = delete;

    virtual bool IsEnabled();
    virtual void Refresh();

    const std::string& GetName() const { return name_; }
    std::string GetFullPath() const { return fullPath; }
    // The name is not derived again.
    void SetFullPath(const std::string& path);

    // Zero when the collection keeps no file times or the entry was not made from a scan.
    ZkFileTime GetLastWriteTime() const;
    void SetLastWriteTime(ZkFileTime time);
    // Takes the time from the file system at the first GetLastWriteTime.
    void ReadLastWriteTimeLater();

    // The display name: the path after baseFolder (only its length counts), or after the last
    // separator without a base, up to the first "." that follows.
    static std::string MakeName(const std::string& path, const std::string& baseFolder);

private:
    mutable ZkFileTime lastWriteTime;
    mutable bool lastWriteTimePending = false;
};
