// A file collection: the files that a scan finds in a "|"-separated folder list by
// "|"-separated wildcard masks, with or without descent into subfolders.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "collections/config_entry.h"
#include "collections/name_index.h"

namespace vl::collections {
class FileMask;
class FolderListingCache;
struct FolderListing;
} // namespace vl::collections

class ConfigEntryBook;

// Who the entries of a list are, for following them across a rescan: a hash of each full path,
// in list order.
using EntryKeys = std::vector<std::uint64_t>;

// How the entries of a list before a rescan map onto the entries after it, by full path (a path
// listed twice maps occurrence by occurrence).
struct EntryMapping
{
    bool unchanged = false;         // the same paths in the same order
    std::vector<int> newIndexOfOld; // by index before; -1: gone
    std::vector<int> newOnes;       // indices after that had no counterpart before
};
EntryMapping MapEntries(const EntryKeys& before, const EntryKeys& after);

template <class T>
class ZkConfigManager
{
public:
    // The entries found, in scan order; the collection owns them. Owners may reorder the list;
    // pointers and indices stay valid until the next clear or rescan.
    std::vector<T*> entries;
    std::string fileMask;          // masks separated by "|"
    std::string folders;           // normalised folders separated by "|"
    std::string ignorePatterns;    // a folder whose path contains one of these is not scanned
    std::string requiredSubstring; // when set, only paths whose lower-cased text contains it
    bool foldersOnly = false;      // collect folders that match a mask instead of files
    bool recurse = false;
    bool markDuplicates = true;
    bool keepFileTimes = true;
    std::string baseFolder; // the listed folder being scanned; entries are named relative to it
    // An image list's folder scripts: a scan notes the files of this name (matched as a mask is,
    // without regard to case) in every folder it walks, so that running them never walks the tree
    // again. Empty: nothing is noted.
    std::string folderScriptName;
    // The folder scripts that the last scan noted, in the order of its walk; they stay with the
    // entries (cleared with them, taken with them from a rescan).
    std::vector<std::string> folderScripts;
    // Entry indices not yet handed out in the current random order of an image list. Clearing
    // or rescanning empties it, so no index outlives the entries it pointed at.
    std::vector<int> shuffleBag;

    ZkConfigManager();
    virtual ~ZkConfigManager();
    ZkConfigManager(const ZkConfigManager&) = delete;
    ZkConfigManager& operator=(const ZkConfigManager&) = delete;

    virtual T* AddEntry(std::string path, const ZkFoundFile* found);
    virtual void OnAddingFile(const std::string& path);
    virtual void OnEnterFolder(const std::string& folder);
    virtual bool AcceptSubfolder(const std::string& folder);
    virtual void SpareHook();

    void SetFolders(const std::string& list);
    // The folder list that SetFolders makes of a list: each entry normalised, repeats left out.
    static std::string NormalizedFolderList(const std::string& list);
    std::string GetFolders() const { return folders; }
    void SetFileMask(const std::string& mask, bool onlyFolders, bool descend);
    void SetIgnorePatterns(const std::string& patterns);
    void ClearEntries();
    // Empties the list as ClearEntries does, but hands the entries to the caller, who owns them.
    std::vector<T*> ReleaseEntries();
    // Deletes one entry and takes it out of the list.
    void DeleteEntryAt(std::size_t index);
    void Rescan(bool clearFirst);
    void ScanFolder(const std::string& folder, const std::string& mask, bool descend, bool onlyFolders,
                    const std::vector<std::string>& ignoreList);
    bool IsDuplicateName(const T* entry);
    void CopySettingsTo(ZkConfigManager* target) const;
    // The scan settings of both lists are the same (masks, folders, ignore patterns, flags and the
    // folder script name).
    bool SameScanSettings(const ZkConfigManager& other) const;
    // Exchanges the entries of both lists whole, with their folder scripts, as a rescan would
    // replace them: both shuffle bags are emptied and both lists get a new generation. The
    // settings stay.
    void SwapEntries(ZkConfigManager& other);

    // A scan on another thread stops at its next folder once the flag is raised; what it found
    // by then is for throwing away. Null (the default): scans run to their end.
    void SetStopFlag(const std::atomic<bool>* stop) { stop_ = stop; }
    const std::atomic<bool>* StopFlag() const { return stop_; }
    bool StopRequested() const { return stop_ != nullptr && stop_->load(std::memory_order_relaxed); }

    // The non-repeating random order of an image list. PopShuffledIndex hands out the index at the
    // back of the bag (refilled in a new random order when empty: the one made ahead for the
    // entries, if any), -1 for an empty list;
    // PutBackShuffledIndex returns an index at a random position unless it is -1 or already there.
    int PopShuffledIndex(bool remove);
    void RefillShuffleBag();
    void PutBackShuffledIndex(int index);

    // The rest of a pass goes on over the entries that replaced those of `previous` (the bag as
    // it stood before them): the pictures still to come stay to come, in their order, and
    // pictures new to the list join them at random places. A pass that had ended, or never begun,
    // stays so: the next pop refills the bag.
    void CarryShuffleBag(std::vector<int> previous, const EntryMapping& mapping);
    // Makes the random order of the next pass ahead, with a generator of its own seeded here,
    // so that the refill that takes it costs nothing (a million pictures take tens of
    // milliseconds to shuffle). For a rescan's thread; dropped with the entries it was made for.
    void PrepareNextPass(std::uint32_t seed);

    // Changes whenever entries are cleared, rescanned or deleted, and is never the same for two
    // lists: an index or entry pointer taken under another generation is stale.
    std::uint64_t Generation() const { return generation_; }

    // The entries' keys, made on a rescan's thread once the list is in its final order; null when
    // not made for the entries as they stand (a clear, scan, add or delete drops them).
    std::shared_ptr<const EntryKeys> Keys() const { return keys_; }
    void MakeKeys();

protected:
    // Whether an entry of the list has this name; the names are indexed, so that marking the
    // duplicates of a large collection stays linear.
    bool IsNameInList(const std::string& entryName);
    void NoteEntryAdded(const T* entry);

private:
    void ScanFolderStep(std::string folder, std::span<const vl::collections::FileMask> masks, bool descend,
                        bool onlyFolders, const std::vector<std::string>& ignoreList, bool knownFolder,
                        bool noteScripts);
    void NoteFolderScripts(const std::string& folder, const vl::collections::FolderListing& listing, bool onlyFolders);
    // The index follows the list: built when first needed, kept up by adds, deletes and clears,
    // and built again when an owner changed the list's length itself.
    vl::collections::NameIndex& Names();
    // Marks the entries from `first` on in list order, as AddEntry would have one by one.
    void MarkDuplicatesFrom(std::size_t first);

    void NewGeneration();
    // The keys and the next pass, made for the entries as they stood.
    void DropMadeAhead();

    std::uint64_t generation_ = 0;
    std::shared_ptr<const EntryKeys> keys_;
    std::vector<int> nextPass_;
    const std::atomic<bool>* stop_ = nullptr;
    vl::collections::NameIndex names_;
    bool namesBuilt_ = false;
    bool markingLater_ = false;                               // a rescan marks its new entries when its walk is done
    vl::collections::FolderListingCache* listings_ = nullptr; // during a scan
    std::vector<std::pair<unsigned long, unsigned long>> openFolders_; // device and inode, for link loops
};

extern template class ZkConfigManager<ConfigEntry>;
extern template class ZkConfigManager<ConfigEntryBook>;

using ZkConfigEntryManager = ZkConfigManager<ConfigEntry>;
