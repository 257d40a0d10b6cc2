/*
 * Lists folders for a scan and serves the listings to the walk. A listing packs all item names
 * into one string, keeps a case-folded copy at the same offsets, and sorts the items by folded
 * name so that lookups can binary-search. File masks test items against a listing, with quick
 * paths for match-all and plain-suffix masks before falling back to fnmatch. The cache lists each
 * folder once: the walk calls Get, which lists the folder itself or waits for a reader thread that
 * ReadAhead started. Readers take folders from a shared queue and push subfolders to its front so
 * they stay just ahead of the depth-first walk; one mutex and condition variable guard the queue,
 * the slots and the stop flag.
 */
#include "collections/folder_listing.h"

#include "platform/processors.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace vl::collections {
namespace {

char FoldAscii(char c)
{
    // Only ASCII letters fold; every other byte, including each byte of a multi-byte UTF-8
    // character, stays as it is, so folded text keeps the length and offsets of the original.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Counts every ListFolder call on any thread, including folders that could not be opened; relaxed
// order is enough because only the running total is read.
std::atomic<std::uint64_t> foldersListed{0};

// Regular file, folder, or neither (left out). Links are followed.
enum class ItemType { kFile, kFolder, kOther };

ItemType TypeOf(int folderFd, const dirent& entry, bool& isLink)
{
    isLink = entry.d_type == DT_LNK;
    switch (entry.d_type) {
    case DT_REG:
        return ItemType::kFile;
    case DT_DIR:
        return ItemType::kFolder;
    case DT_LNK:
    case DT_UNKNOWN:
        break;
    default:
        return ItemType::kOther;
    }
    // For a link, or a file system that reports no type, stat decides: first without following, to
    // learn whether a DT_UNKNOWN entry is a link, then following it to learn the type of its
    // target.
    struct stat info
    {};
    if (entry.d_type == DT_UNKNOWN && fstatat(folderFd, entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
        isLink = S_ISLNK(info.st_mode);
    if (fstatat(folderFd, entry.d_name, &info, 0) != 0)
        return ItemType::kFile; // dangling link
    if (S_ISDIR(info.st_mode))
        return ItemType::kFolder;
    if (S_ISREG(info.st_mode))
        return ItemType::kFile;
    return ItemType::kOther;
}

} // namespace

std::string FoldAsciiName(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded)
        c = FoldAscii(c);
    return folded;
}

std::uint64_t FoldersListed()
{
    return foldersListed.load(std::memory_order_relaxed);
}

FolderListing ListFolder(const std::string& folder)
{
    foldersListed.fetch_add(1, std::memory_order_relaxed);
    FolderListing listing;
    // An empty folder text stands for the root, so "" lists "/".
    DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
    // A folder that cannot be opened returns before readable is set, with no items.
    if (dir == nullptr)
        return listing;
    const int fd = dirfd(dir);
    struct stat self
    {};
    // Device and inode identify the folder for Expand's loop check; they stay unset if fstat
    // fails.
    if (fstat(fd, &self) == 0) {
        listing.device = self.st_dev;
        listing.inode = self.st_ino;
    }
    listing.readable = true;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        bool isLink = false;
        const ItemType type = TypeOf(fd, *entry, isLink);
        if (type == ItemType::kOther)
            continue;
        const std::size_t length = std::strlen(name);
        // The offset is where the name will start in names, e.g. after "ab" the item "c.jpg" gets
        // offset 2 and length 5.
        listing.items.push_back(FolderItem{static_cast<std::uint32_t>(listing.names.size()),
                                           static_cast<std::uint32_t>(length), type == ItemType::kFolder, isLink});
        listing.names.append(name, length);
    }
    closedir(dir);
    // Folding the whole buffer at once lets FoldedName reuse each item's offset and length.
    listing.foldedNames = FoldAsciiName(listing.names);
    // Ties in folded name are ordered by exact bytes, so names that differ only in case sit next
    // to one another in a fixed order, as Find requires.
    std::sort(listing.items.begin(), listing.items.end(), [&](const FolderItem& a, const FolderItem& b) {
        const int folded = listing.FoldedName(a).compare(listing.FoldedName(b));
        if (folded != 0)
            return folded < 0;
        return listing.Name(a) < listing.Name(b);
    });
    return listing;
}

const FolderItem* FolderListing::Find(std::string_view name) const
{
    const std::string folded = FoldAsciiName(name);
    // The search runs on folded names, then the run of equal folded names is checked for an exact
    // match, so Find is case-sensitive: "A.jpg" among "a.jpg" and "A.jpg" finds the second.
    const auto first =
        std::lower_bound(items.begin(), items.end(), folded,
                         [&](const FolderItem& item, const std::string& key) { return FoldedName(item) < key; });
    for (auto item = first; item != items.end() && FoldedName(*item) == folded; ++item)
        if (Name(*item) == name)
            return &*item;
    return nullptr;
}

FileMask::FileMask(std::string mask) : mask_(std::move(mask))
{
    const bool ascii = std::all_of(mask_.begin(), mask_.end(), [](char c) { return (c & 0x80) == 0; });
    if (mask_ == "*" || mask_ == "*.*") {
        kind_ = Kind::kAll;
    } else if (ascii && mask_.size() > 1 && mask_[0] == '*' && mask_.find_first_of("*?[", 1) == std::string::npos) {
        // ASCII folding is all that case-insensitive matching can do to an ASCII suffix.
        kind_ = Kind::kSuffix;
        // E.g. "*.JPG" keeps ".jpg", and "x.Jpg" matches by comparing its last four folded bytes.
        foldedSuffix_ = FoldAsciiName(std::string_view(mask_).substr(1));
    }
}

bool FileMask::Matches(const FolderListing& listing, const FolderItem& item) const
{
    switch (kind_) {
    case Kind::kAll:
        return true;
    case Kind::kSuffix: {
        const std::size_t n = foldedSuffix_.size();
        return item.length >= n &&
               std::memcmp(listing.foldedNames.data() + item.offset + item.length - n, foldedSuffix_.data(), n) == 0;
    }
    case Kind::kPattern:
        break;
    }
    // FNM_NOESCAPE makes a backslash an ordinary character; the name is copied because fnmatch
    // needs a terminated string.
    return fnmatch(mask_.c_str(), std::string(listing.Name(item)).c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0;
}

FolderListingCache::~FolderListingCache()
{
    {
        // The flag is set under the lock so that a reader between its check and its wait cannot
        // miss the notify; all readers are joined before the members they use go away.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& reader : readers_)
        reader.join();
}

const FolderListing& FolderListingCache::Get(const std::string& folder)
{
    std::unique_lock lock(mutex_);
    auto [it, inserted] = listings_.try_emplace(folder);
    Slot& slot = it->second;
    if (!inserted) {
        // A folder already in the map is waited for while a reader lists it.
        changed_.wait(lock, [&] { return slot.state != State::kReading; });
        if (slot.state == State::kReady)
            return *slot.listing;
        slot.state = State::kReading; // a reader failed on it: read it here
    }
    lock.unlock();
    auto listing = std::make_unique<FolderListing>(ListFolder(folder));
    std::vector<std::string> subfolders;
    // Subfolders are queued only when readers exist; without them, the walk reads every folder
    // itself.
    if (!readers_.empty())
        subfolders = SubfoldersToRead(folder, *listing); // the walk got ahead
    lock.lock();
    // Expand runs under the lock because queue_ and expanded_ are shared with the readers.
    Expand(*listing, subfolders);
    slot.listing = std::move(listing);
    slot.state = State::kReady;
    return *slot.listing;
}

void FolderListingCache::ReadAhead(std::string root, const std::vector<std::string>& ignoreList)
{
    // At most four readers; with fewer than two usable processors there is no read-ahead.
    const std::size_t readers = std::size_t(std::min(4, vl::UsableProcessorCount()));
    if (readers < 2 || root.empty())
        return;
    std::lock_guard lock(mutex_);
    // The ignore list is taken only when the first reader starts.
    if (readers_.empty())
        ignoreList_ = ignoreList; // the same for every folder of a rescan
    if (IsIgnored(root))
        return;
    // Dropping the trailing slash makes subfolder paths built as folder + "/" + name match the
    // walk's own.
    if (root.back() == '/')
        root.pop_back(); // the walk's own folder text
    queue_.push_back(std::move(root));
    try {
        while (readers_.size() < readers)
            readers_.emplace_back([this] { ReadQueued(); });
    } catch (...) {
        // Fewer readers than asked for; with none the walk reads everything itself.
    }
    changed_.notify_all();
}

bool FolderListingCache::IsIgnored(const std::string& folder) const
{
    // A plain substring test: the pattern "tmp" also ignores "/data/tmpfiles".
    return std::any_of(ignoreList_.begin(), ignoreList_.end(),
                       [&](const std::string& pattern) { return folder.find(pattern) != std::string::npos; });
}

std::vector<std::string> FolderListingCache::SubfoldersToRead(const std::string& folder,
                                                              const FolderListing& listing) const
{
    std::vector<std::string> subfolders;
    for (const FolderItem& item : listing.items) {
        if (!item.isFolder || IsSkippedSubfolderName(listing.Name(item)))
            continue;
        std::string subfolder = folder + "/" + std::string(listing.Name(item));
        if (!IsIgnored(subfolder))
            subfolders.push_back(std::move(subfolder));
    }
    return subfolders;
}

// Queues the subfolders next, first in name order; a folder met again through a link is not
// expanded again. Called with the lock held.
void FolderListingCache::Expand(const FolderListing& listing, std::vector<std::string>& subfolders)
{
    // The emplace fails for a folder already expanded (same device and inode), e.g. one reached
    // again through a link.
    if (subfolders.empty() || !listing.readable || !expanded_.emplace(listing.device, listing.inode).second)
        return;
    // Pushing in reverse to the front leaves the first name at the front, ahead of older queued
    // folders.
    for (auto subfolder = subfolders.rbegin(); subfolder != subfolders.rend(); ++subfolder)
        queue_.push_front(std::move(*subfolder));
    changed_.notify_all();
}

// A reader: takes the next folder, lists it, and queues its subfolders first in name order, so
// that the readers keep just ahead of the depth-first walk.
void FolderListingCache::ReadQueued()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        std::string folder = std::move(queue_.front());
        queue_.pop_front();
        auto [it, inserted] = listings_.try_emplace(folder);
        if (!inserted)
            continue; // the walk or another reader has it
        Slot& slot = it->second;
        lock.unlock();
        std::unique_ptr<FolderListing> listing;
        std::vector<std::string> subfolders;
        try {
            listing = std::make_unique<FolderListing>(ListFolder(folder));
            subfolders = SubfoldersToRead(folder, *listing);
        } catch (...) {
            listing.reset();
        }
        lock.lock();
        if (!listing) {
            // Only this reader ends; the others keep taking folders.
            slot.state = State::kFailed; // out of memory: the walk reads it and the rest itself
            changed_.notify_all();
            return;
        }
        Expand(*listing, subfolders);
        slot.listing = std::move(listing);
        slot.state = State::kReady;
        changed_.notify_all();
    }
}

bool IsSkippedSubfolderName(std::string_view name)
{
    // Matched exactly and with case: "Disabled" is skipped only in this spelling.
    static constexpr std::string_view kSkipped[] = {"Junk", "JUNK", "junk", "Old", "OLD", "old", "Disabled"};
    return std::find(std::begin(kSkipped), std::end(kSkipped), name) != std::end(kSkipped);
}

} // namespace vl::collections
