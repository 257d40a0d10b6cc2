// Folder listings for the scans of file collections: what a Windows directory search gives,
// built on readdir. Each folder is read once per rescan, sorted as Windows lists names, and
// masks are matched without regard to case.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vl::collections {

struct FolderItem
{
    std::uint32_t offset = 0; // into the listing's name texts
    std::uint32_t length = 0;
    bool isFolder = false;
    bool isLink = false; // a symbolic link, counted as what it points at
};

struct FolderListing
{
    bool readable = false;
    dev_t device = 0;
    ino_t inode = 0;
    // "." and ".." left out; sorted ASCII case-insensitively, then by bytes.
    std::vector<FolderItem> items;
    // All names one after the other, and the same with ASCII letters lower-cased (one
    // allocation each instead of two per name).
    std::string names;
    std::string foldedNames;

    std::string_view Name(const FolderItem& item) const { return {names.data() + item.offset, item.length}; }
    std::string_view FoldedName(const FolderItem& item) const
    {
        return {foldedNames.data() + item.offset, item.length};
    }
    // The item of this name; null when the folder holds none.
    const FolderItem* Find(std::string_view name) const;
};

// Lists one folder. Symbolic links count as what they point at; a dangling link counts as a
// file; devices, pipes and sockets are left out (no Windows folder holds them).
FolderListing ListFolder(const std::string& folder);
// How many folders ListFolder has read in this process, on any thread: tests see by it whether
// something walked a tree.
std::uint64_t FoldersListed();

// A name with its ASCII letters lower-cased, as FolderListing::foldedNames holds it.
std::string FoldAsciiName(std::string_view name);

// One wildcard mask ("*.jpg", "*credits*.txt"), matched case-insensitively; "*.*" matches
// every name, as on Windows.
class FileMask
{
public:
    explicit FileMask(std::string mask);
    bool Matches(const FolderListing& listing, const FolderItem& item) const;

private:
    enum class Kind { kAll, kSuffix, kPattern };
    std::string mask_;
    std::string foldedSuffix_; // for the common "*" + literal form
    Kind kind_ = Kind::kPattern;
};

// The listings read during one rescan, so that twelve masks read each folder once. Reading
// folders is most of a scan's time and spreads well over cores, so a few reader threads read
// a tree ahead of the walk, which meanwhile goes on with what is ready.
class FolderListingCache
{
public:
    FolderListingCache() = default;
    ~FolderListingCache(); // stops the readers
    FolderListingCache(const FolderListingCache&) = delete;
    FolderListingCache& operator=(const FolderListingCache&) = delete;

    // The folder's listing: ready, waited for while a reader reads it, or read here.
    const FolderListing& Get(const std::string& folder);

    // Has the readers read the tree under root: what a recursive scan could enter (no skipped
    // names, no ignored paths), and each real folder's subfolders once, so link loops end.
    void ReadAhead(std::string root, const std::vector<std::string>& ignoreList);

private:
    enum class State { kReading, kReady, kFailed };
    struct Slot
    {
        std::unique_ptr<FolderListing> listing;
        State state = State::kReading;
    };
    void ReadQueued();
    bool IsIgnored(const std::string& folder) const;
    std::vector<std::string> SubfoldersToRead(const std::string& folder, const FolderListing& listing) const;
    void Expand(const FolderListing& listing, std::vector<std::string>& subfolders);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_map<std::string, Slot> listings_; // nodes stay put, so Slot references hold
    std::deque<std::string> queue_;                  // folders for the readers
    std::set<std::pair<dev_t, ino_t>> expanded_;     // folders whose subfolders were queued
    std::vector<std::string> ignoreList_;
    std::vector<std::thread> readers_;
    bool stopping_ = false;
};

// Subfolders that a recursive scan never enters (exact, case-sensitive names).
bool IsSkippedSubfolderName(std::string_view name);

} // namespace vl::collections
