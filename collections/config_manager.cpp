#include "collections/config_manager.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <string_view>
#include <utility>

#include "collections/config_entry_book.h"
#include "collections/folder_listing.h"
#include "utility/zk_files.h"
#include "utility/zk_random.h"
#include "utility/zk_text.h"

using vl::collections::FileMask;
using vl::collections::FolderListing;
using vl::collections::FolderListingCache;

namespace {

// The parts of a "|"-separated list, in order, empty parts dropped.
std::vector<std::string> SplitList(const std::string& list)
{
    std::vector<std::string> parts;
    std::string rest = list;
    std::string part;
    while (ZK_NextToken(rest, part, '|'))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

std::vector<FileMask> ParseMasks(const std::string& mask)
{
    std::vector<FileMask> masks;
    for (std::string& part : SplitList(mask))
        masks.emplace_back(std::move(part));
    return masks;
}

// Points the collection at a listing cache for one scan and restores what was there.
class ScanScope
{
public:
    explicit ScanScope(FolderListingCache*& slot) : slot_(slot), previous_(slot)
    {
        if (previous_ == nullptr)
            slot_ = &own_;
    }
    ~ScanScope() { slot_ = previous_; }
    ScanScope(const ScanScope&) = delete;
    ScanScope& operator=(const ScanScope&) = delete;

private:
    FolderListingCache*& slot_;
    FolderListingCache* previous_;
    FolderListingCache own_;
};

// A value drawn from 0 .. bound - 1 by the run-time generator, as the standard library's random
// shuffle draws it: one 15-bit draw, or several joined for a bound above 32768.
template <class Draw>
int DrawBelow(int bound, Draw&& draw)
{
    long long value = draw();
    long long range = 32768;
    while (range < bound) {
        value = value * 32768 + draw();
        range *= 32768;
    }
    return static_cast<int>(value % bound);
}

int DrawBelow(int bound)
{
    return DrawBelow(bound, ZK_RandomDraw);
}

// bag := 0, 1, ..., count - 1 in a random order: position k = 1 .. count - 1 in turn swapped with
// a position drawn from 0 .. k.
template <class Draw>
void ShuffleAll(std::vector<int>& bag, int count, Draw&& draw)
{
    bag.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        bag[static_cast<std::size_t>(i)] = i;
    for (int k = 1; k < count; ++k)
        std::swap(bag[static_cast<std::size_t>(k)], bag[static_cast<std::size_t>(DrawBelow(k + 1, draw))]);
}

std::atomic<std::uint64_t> lastGeneration{0};

} // namespace

template <class T>
ZkConfigManager<T>::ZkConfigManager()
{
    NewGeneration();
}

template <class T>
void ZkConfigManager<T>::NewGeneration()
{
    generation_ = ++lastGeneration;
}

template <class T>
ZkConfigManager<T>::~ZkConfigManager()
{
    for (T* entry : entries)
        delete entry;
}

template <class T>
T* ZkConfigManager<T>::AddEntry(std::string path, const ZkFoundFile* found)
{
    if (!requiredSubstring.empty() && ZK_ToLower(path).find(requiredSubstring) == std::string::npos)
        return nullptr;
    OnAddingFile(path);
    DropMadeAhead();
    auto entry = std::make_unique<T>(std::move(path), baseFolder);
    if (markDuplicates && markingLater_) {
        entries.push_back(entry.get());
    } else if (markDuplicates) {
        // Indexed just before it joins the list, with one hash for the test and the index.
        vl::collections::NameIndex& names = Names();
        entry->duplicateName = names.AddAndTellDuplicate(entry.get());
        try {
            entries.push_back(entry.get());
        } catch (...) {
            names.Remove(entry.get());
            throw;
        }
    } else {
        entries.push_back(entry.get());
        NoteEntryAdded(entry.get());
    }
    if (keepFileTimes && found != nullptr) {
        if (found->lastWriteTime)
            entry->SetLastWriteTime(*found->lastWriteTime);
        else
            entry->ReadLastWriteTimeLater();
    }
    return entry.release();
}

template <class T>
void ZkConfigManager<T>::OnAddingFile(const std::string&)
{}

template <class T>
void ZkConfigManager<T>::OnEnterFolder(const std::string&)
{}

template <class T>
bool ZkConfigManager<T>::AcceptSubfolder(const std::string&)
{
    return true;
}

template <class T>
void ZkConfigManager<T>::SpareHook()
{}

template <class T>
void ZkConfigManager<T>::SetFolders(const std::string& list)
{
    folders = NormalizedFolderList(list);
}

template <class T>
std::string ZkConfigManager<T>::NormalizedFolderList(const std::string& list)
{
    std::string normalized;
    std::string rest = list;
    std::string part;
    while (ZK_NextToken(rest, part, '|')) {
        if (part.empty())
            continue;
        ZK_NormalizeFolderPath(part);
        if (ZK_IsPathInList(part, normalized))
            continue;
        if (!normalized.empty())
            normalized += '|';
        normalized += part;
    }
    return normalized;
}

template <class T>
void ZkConfigManager<T>::SetFileMask(const std::string& mask, bool onlyFolders, bool descend)
{
    fileMask = mask;
    foldersOnly = onlyFolders;
    recurse = descend;
}

template <class T>
void ZkConfigManager<T>::SetIgnorePatterns(const std::string& patterns)
{
    ignorePatterns = patterns;
}

template <class T>
void ZkConfigManager<T>::ClearEntries()
{
    for (T* entry : entries)
        delete entry;
    entries.clear();
    folderScripts.clear();
    DropMadeAhead();
    shuffleBag.clear();
    NewGeneration();
    names_.Clear();
    namesBuilt_ = false;
}

template <class T>
std::vector<T*> ZkConfigManager<T>::ReleaseEntries()
{
    std::vector<T*> released;
    released.swap(entries);
    ClearEntries();
    return released;
}

template <class T>
void ZkConfigManager<T>::DeleteEntryAt(std::size_t index)
{
    if (index >= entries.size())
        return;
    T* entry = entries[index];
    if (namesBuilt_ && names_.Size() == entries.size())
        names_.Remove(entry);
    else
        namesBuilt_ = false;
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
    delete entry;
    DropMadeAhead();
    shuffleBag.clear(); // its indices behind the gap moved
    NewGeneration();
}

template <class T>
void ZkConfigManager<T>::Rescan(bool clearFirst)
{
    const std::vector<std::string> ignoreList = SplitList(ignorePatterns);
    ScanScope scope(listings_);
    std::string rest = folders;
    std::string part;
    if (recurse) {
        // The readers start first: they only read folders, so they may work while the old
        // entries are deleted.
        while (ZK_NextToken(rest, part, '|'))
            if (!part.empty() && !ZK_FileExists(part))
                listings_->ReadAhead(part, ignoreList);
        rest = folders;
    }
    // Everything larger is allocated before the old entries are freed: a large request right
    // after freeing a hundred thousand small blocks has the allocator sort through all of them.
    const std::vector<FileMask> masks = ParseMasks(fileMask);
    const std::size_t previousCount = entries.size();
    if (clearFirst)
        ClearEntries();
    // The scripts are what this walk finds, also when its entries are appended.
    folderScripts.clear();
    DropMadeAhead();
    const bool noteScripts = !folderScriptName.empty();
    shuffleBag.clear();
    NewGeneration();
    // A rescan mostly finds what the last one found.
    if (markDuplicates)
        Names().Reserve(entries.size() + previousCount);
    // The new entries are marked in one pass after the walk, where the index's cache misses can
    // overlap; nothing during the walk reads the marks.
    const std::size_t firstNew = entries.size();
    struct MarkLater
    {
        bool& flag;
        explicit MarkLater(bool& f) : flag(f) { flag = true; }
        ~MarkLater() { flag = false; }
    } markLater(markingLater_);
    while (ZK_NextToken(rest, part, '|') && !StopRequested()) {
        baseFolder = part;
        ScanFolderStep(part, masks, recurse, foldersOnly, ignoreList, false, noteScripts);
    }
    baseFolder.clear();
    markingLater_ = false;
    if (markDuplicates)
        MarkDuplicatesFrom(firstNew);
}

template <class T>
void ZkConfigManager<T>::ScanFolder(const std::string& folder, const std::string& mask, bool descend, bool onlyFolders,
                                    const std::vector<std::string>& ignoreList)
{
    ScanScope scope(listings_);
    ScanFolderStep(folder, ParseMasks(mask), descend, onlyFolders, ignoreList, false, !folderScriptName.empty());
}

// One folder tree, mask by mask: all hits of a mask in the folder, then that mask in each
// subfolder tree, then the next mask. Listings come from the cache, so every folder is read
// once however many masks walk it. knownFolder: the parent's listing already said it is a folder.
// noteScripts: this walk notes the folder scripts; the first mask's walk enters every folder that
// a walk for the script name alone would enter, in the same order.
template <class T>
void ZkConfigManager<T>::ScanFolderStep(std::string folder, std::span<const FileMask> masks, bool descend,
                                        bool onlyFolders, const std::vector<std::string>& ignoreList, bool knownFolder,
                                        bool noteScripts)
{
    if (folder.empty() || StopRequested())
        return;
    for (const std::string& pattern : ignoreList)
        if (folder.find(pattern) != std::string::npos)
            return;
    if (folder.back() == '/')
        folder.pop_back();
    if (!knownFolder && ZK_FileExists(folder)) {
        AddEntry(folder, nullptr);
        // A search for the scripts takes such an element as it is, whatever its name.
        if (noteScripts)
            folderScripts.push_back(folder);
        return;
    }
    const FolderListing& listing = listings_->Get(folder);
    const std::pair<unsigned long, unsigned long> identity{listing.device, listing.inode};
    if (listing.readable && std::find(openFolders_.begin(), openFolders_.end(), identity) != openFolders_.end())
        return; // a link back to a folder that is being scanned
    OnEnterFolder(folder);
    openFolders_.push_back(identity);
    struct PopOnExit
    {
        std::vector<std::pair<unsigned long, unsigned long>>& open;
        ~PopOnExit() { open.pop_back(); }
    } pop{openFolders_};

    const auto pathOf = [&](std::string_view name) {
        std::string path;
        path.reserve(folder.size() + 1 + name.size());
        path.append(folder).append(1, '/').append(name);
        return path;
    };
    if (noteScripts)
        NoteFolderScripts(folder, listing, onlyFolders);
    ZkFoundFile found;
    // Without masks the scripts still have their walk.
    const std::size_t walks = std::max<std::size_t>(masks.size(), noteScripts ? 1 : 0);
    for (std::size_t m = 0; m < walks; ++m) {
        const std::span<const FileMask> mask = m < masks.size() ? masks.subspan(m, 1) : masks.subspan(0, 0);
        for (const auto& item : listing.items) {
            if (mask.empty() || item.isFolder != onlyFolders || !mask[0].Matches(listing, item))
                continue;
            found.name = listing.Name(item);
            found.isFolder = item.isFolder;
            AddEntry(pathOf(listing.Name(item)), &found);
        }
        if (!descend)
            continue;
        for (const auto& item : listing.items) {
            if (!item.isFolder || vl::collections::IsSkippedSubfolderName(listing.Name(item)))
                continue;
            std::string subfolder = pathOf(listing.Name(item));
            if (AcceptSubfolder(subfolder))
                ScanFolderStep(std::move(subfolder), mask, true, onlyFolders, ignoreList, true, noteScripts && m == 0);
        }
    }
}

// The names are sorted by their ASCII-folded form, so the script name is looked up, not
// searched for.
template <class T>
void ZkConfigManager<T>::NoteFolderScripts(const std::string& folder, const FolderListing& listing, bool onlyFolders)
{
    const std::string folded = vl::collections::FoldAsciiName(folderScriptName);
    auto item = std::lower_bound(
        listing.items.begin(), listing.items.end(), folded,
        [&](const vl::collections::FolderItem& a, const std::string& name) { return listing.FoldedName(a) < name; });
    for (; item != listing.items.end() && listing.FoldedName(*item) == folded; ++item)
        if (item->isFolder == onlyFolders)
            folderScripts.push_back(folder + "/" + std::string(listing.Name(*item)));
}

template <class T>
bool ZkConfigManager<T>::IsDuplicateName(const T* entry)
{
    return Names().HasOther(entry->GetName(), entry);
}

template <class T>
void ZkConfigManager<T>::CopySettingsTo(ZkConfigManager* target) const
{
    target->ClearEntries();
    target->fileMask = fileMask;
    target->folders = folders;
    target->ignorePatterns = ignorePatterns;
    target->foldersOnly = foldersOnly;
    target->recurse = recurse;
    target->markDuplicates = markDuplicates;
}

template <class T>
bool ZkConfigManager<T>::SameScanSettings(const ZkConfigManager& other) const
{
    return fileMask == other.fileMask && folders == other.folders && ignorePatterns == other.ignorePatterns &&
           requiredSubstring == other.requiredSubstring && foldersOnly == other.foldersOnly &&
           recurse == other.recurse && markDuplicates == other.markDuplicates && keepFileTimes == other.keepFileTimes &&
           folderScriptName == other.folderScriptName;
}

template <class T>
void ZkConfigManager<T>::SwapEntries(ZkConfigManager& other)
{
    // The name indexes go with their entries.
    entries.swap(other.entries);
    folderScripts.swap(other.folderScripts);
    keys_.swap(other.keys_);
    nextPass_.swap(other.nextPass_);
    std::swap(names_, other.names_);
    std::swap(namesBuilt_, other.namesBuilt_);
    shuffleBag.clear();
    other.shuffleBag.clear();
    NewGeneration();
    other.NewGeneration();
}

template <class T>
bool ZkConfigManager<T>::IsNameInList(const std::string& entryName)
{
    return Names().HasOther(entryName, nullptr);
}

template <class T>
void ZkConfigManager<T>::NoteEntryAdded(const T* entry)
{
    if (namesBuilt_)
        names_.Add(entry);
}

template <class T>
void ZkConfigManager<T>::MarkDuplicatesFrom(std::size_t first)
{
    using vl::collections::NameIndex;
    first = std::min(first, entries.size()); // a hook may have cleared the list meanwhile
    if (!namesBuilt_ || names_.Size() != first) {
        names_.Clear();
        for (std::size_t i = 0; i < first; ++i)
            names_.Add(entries[i]);
        namesBuilt_ = true;
    }
    const std::size_t count = entries.size() - first;
    std::vector<std::size_t> hashes(count);
    for (std::size_t i = 0; i < count; ++i)
        hashes[i] = NameIndex::Hash(entries[first + i]->GetName());
    names_.Reserve(entries.size());
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kAhead < count)
            names_.Prefetch(hashes[i + kAhead]);
        T* entry = entries[first + i];
        entry->duplicateName = names_.AddAndTellDuplicate(entry, hashes[i]);
    }
}

template <class T>
vl::collections::NameIndex& ZkConfigManager<T>::Names()
{
    if (!namesBuilt_ || names_.Size() != entries.size()) {
        names_.Clear();
        for (const T* entry : entries)
            names_.Add(entry);
        namesBuilt_ = true;
    }
    return names_;
}

template <class T>
int ZkConfigManager<T>::PopShuffledIndex(bool remove)
{
    if (shuffleBag.empty())
        RefillShuffleBag();
    if (shuffleBag.empty())
        return -1;
    const int index = shuffleBag.back();
    if (remove)
        shuffleBag.pop_back();
    return index;
}

template <class T>
void ZkConfigManager<T>::RefillShuffleBag()
{
    if (!nextPass_.empty() && nextPass_.size() == entries.size()) {
        shuffleBag.swap(nextPass_);
        nextPass_.clear();
        return;
    }
    ShuffleAll(shuffleBag, static_cast<int>(entries.size()), ZK_RandomDraw);
}

template <class T>
void ZkConfigManager<T>::PrepareNextPass(std::uint32_t seed)
{
    ZkDrawSequence draws(seed);
    ShuffleAll(nextPass_, static_cast<int>(entries.size()), [&draws] { return draws.Next(); });
}

template <class T>
void ZkConfigManager<T>::CarryShuffleBag(std::vector<int> previous, const EntryMapping& mapping)
{
    // Rewritten where it stands: a new bag of a million would first have to be paged in.
    shuffleBag.swap(previous);
    if (shuffleBag.empty() || mapping.unchanged)
        return;
    const int count = static_cast<int>(entries.size());
    std::size_t kept = 0;
    for (const int index : shuffleBag) {
        if (index < 0 || static_cast<std::size_t>(index) >= mapping.newIndexOfOld.size())
            continue;
        const int now = mapping.newIndexOfOld[static_cast<std::size_t>(index)];
        if (now >= 0 && now < count)
            shuffleBag[kept++] = now;
    }
    shuffleBag.resize(kept);
    // Each new picture takes a random place and the one it displaces goes to the end, which
    // keeps the order as random as a refill's.
    for (const int added : mapping.newOnes) {
        if (added < 0 || added >= count)
            continue;
        shuffleBag.push_back(added);
        std::swap(shuffleBag.back(),
                  shuffleBag[static_cast<std::size_t>(DrawBelow(static_cast<int>(shuffleBag.size())))]);
    }
}

template <class T>
void ZkConfigManager<T>::DropMadeAhead()
{
    keys_.reset();
    if (!nextPass_.empty())
        std::vector<int>().swap(nextPass_);
}

template <class T>
void ZkConfigManager<T>::MakeKeys()
{
    auto keys = std::make_shared<EntryKeys>();
    keys->reserve(entries.size());
    for (const T* entry : entries)
        keys->push_back(std::hash<std::string_view>{}(entry->fullPath));
    keys_ = std::move(keys);
}

EntryMapping MapEntries(const EntryKeys& before, const EntryKeys& after)
{
    EntryMapping mapping;
    if (before == after) {
        mapping.unchanged = true;
        return mapping;
    }
    // Both sides sorted by key, then by index: equal paths pair off in list order.
    using Keyed = std::pair<std::uint64_t, int>;
    const auto sorted = [](const EntryKeys& keys) {
        std::vector<Keyed> keyed(keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i)
            keyed[i] = {keys[i], static_cast<int>(i)};
        std::sort(keyed.begin(), keyed.end());
        return keyed;
    };
    const std::vector<Keyed> old = sorted(before);
    const std::vector<Keyed> now = sorted(after);
    mapping.newIndexOfOld.assign(before.size(), -1);
    std::size_t i = 0, j = 0;
    while (i < old.size() && j < now.size()) {
        if (old[i].first < now[j].first) {
            ++i;
        } else if (now[j].first < old[i].first) {
            mapping.newOnes.push_back(now[j++].second);
        } else {
            mapping.newIndexOfOld[static_cast<std::size_t>(old[i++].second)] = now[j++].second;
        }
    }
    for (; j < now.size(); ++j)
        mapping.newOnes.push_back(now[j].second);
    std::sort(mapping.newOnes.begin(), mapping.newOnes.end());
    return mapping;
}

template <class T>
void ZkConfigManager<T>::PutBackShuffledIndex(int index)
{
    if (index == -1 || std::find(shuffleBag.begin(), shuffleBag.end(), index) != shuffleBag.end())
        return;
    const int at = ZK_RandomInt(0, static_cast<int>(shuffleBag.size()));
    shuffleBag.insert(shuffleBag.begin() + at, index);
}

template class ZkConfigManager<ConfigEntry>;
template class ZkConfigManager<ConfigEntryBook>;
