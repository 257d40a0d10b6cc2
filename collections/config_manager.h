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

// How the entries of a list before a rescan or a change map onto the entries after it, by full
// path (a path listed twice maps occurrence by occurrence). A rescan maps every index; a change
// applied to a list kept in path order names only what it took out and put in, so that mapping
// costs what the change does.
struct EntryMapping
{
    bool unchanged = false;         // the same paths in the same order
    int countBefore = 0;            // of the change form: the entries before it
    bool change = false;            // the change form: `removed` and `newOnes`, no newIndexOfOld
    std::vector<int> newIndexOfOld; // by index before; -1: gone
    std::vector<int> removed;       // of the change form: the indices before that are gone, ascending
    std::vector<int> newOnes;       // indices after that had no counterpart before, ascending

    // The index after for an index before; -1 for one that is gone or was never an index.
    int NewIndexOf(int old) const;
};
EntryMapping MapEntries(const EntryKeys& before, const EntryKeys& after);

// An index handed out from an image list's random order, with the pass of that order it belongs
// to: a picture taken and not shown goes back to its own pass.
struct BagPick
{
    int index = -1; // -1: no picture (an empty list, or one not taken from the order)
    std::uint32_t pass = 0;
};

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
    // Entry indices not yet handed out in the current random order of an image list; the back is
    // handed out next. Clearing or rescanning empties it, so no index outlives the entries it
    // pointed at. Pictures given back to a pass that has ended lie on top of the current pass's,
    // so that they come first.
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

    // The non-repeating random order of an image list, a pass of every entry at a time. TakeNext
    // hands out the index at the back of the bag with its pass (refilled in a new random order, a
    // new pass, when empty: the order made ahead for the entries, if any), -1 for an empty list.
    // GiveBack returns a picture taken and not shown to its own pass, at a place of what is left
    // of that pass drawn evenly (notNext: any but the very next); a pass that has ended comes
    // again on top of the current one. Neither walks the bag.
    BagPick TakeNext();
    void GiveBack(BagPick pick, bool notNext = false);
    // TakeNext's index (without remove: the index that comes next, left in the bag).
    int PopShuffledIndex(bool remove);
    void RefillShuffleBag();
    // Gives an index back to the current pass (GiveBack); -1 is ignored.
    void PutBackShuffledIndex(int index);

    // The rest of a pass goes on over the entries that replaced those of `previous` (the bag as
    // it stood before them): the pictures still to come stay to come, in their order, and
    // pictures new to the list join the current pass at random places. A pass that had ended, or
    // never begun, stays so: the next pop refills the bag.
    void CarryShuffleBag(std::vector<int> previous, const EntryMapping& mapping);

    // What a scan finds at the changed paths alone, added to this list (a list of scan settings
    // only, on a rescan's thread): at a changed file, its entries; at a changed folder, everything
    // a scan finds below it; under every listed folder that covers the path. The paths become the
    // changed places: sorted, each once, none below another. False when the paths cannot tell what
    // a whole rescan would find: a listed folder itself changed, listed folders hold one another,
    // a folder link is on the way (its tree may be listed twice), or the list names duplicates or
    // collects folders.
    bool ScanChangedPaths(std::vector<std::string>& paths);
    // The last walk entered a folder through a symbolic link: a change seen at one path may be
    // listed under another too, so only a whole rescan follows changes.
    bool FollowedFolderLink() const { return followedFolderLink_; }
    // For a list kept in full-path order: its entries and folder scripts at the changed places
    // (as ScanChangedPaths left them: each path and everything below it) become those that
    // `found` holds from ScanChangedPaths; all others stay as they are, a file found again keeps
    // its entry, and the pass of pictures goes on (new ones join it at random places). The
    // entries taken out go to `found`, which owns them from then on. Returns how the indices
    // moved; a new generation once entries came or went.
    EntryMapping ApplyChangedPaths(const std::vector<std::string>& places, ZkConfigManager& found);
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
    // The bag's part of each pass, as [begin, end) of shuffleBag; `part` is the index in
    // olderPasses_, or -1 for the current pass.
    struct PassPlace
    {
        std::size_t begin = 0;
        std::size_t end = 0;
        int part = -1;
    };
    PassPlace PlaceOfPass(std::uint32_t pass);
    std::size_t OlderPassesCount() const;
    // The listed folders that the change at `path` lies below; false when the path cannot be
    // rescanned alone.
    bool FoldersCovering(const std::string& path, const std::vector<std::string>& roots,
                         std::vector<std::string>& covering) const;

    std::uint64_t generation_ = 0;
    // Pictures given back to passes that had ended, on top of the current pass's part of the bag:
    // each part's pass and size, from the newest (just above the current pass) to the oldest.
    struct OlderPass
    {
        std::uint32_t pass = 0;
        std::size_t count = 0;
    };
    std::vector<OlderPass> olderPasses_;
    std::uint32_t pass_ = 0; // the current pass; 0 before the first
    // The last walk entered a folder through a symbolic link: the same files may be listed under
    // two paths, which a change at one of them does not tell.
    bool followedFolderLink_ = false;
    std::shared_ptr<EntryKeys> keys_;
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
