#include "collections/config_manager.h"

#include <algorithm>
#include <atomic>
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
int DrawBelow(int bound)
{
    long long value = ZK_RandomDraw();
    long long range = 32768;
    while (range < bound) {
        value = value * 32768 + ZK_RandomDraw();
        range *= 32768;
    }
    return static_cast<int>(value % bound);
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
    shuffleBag.clear();
    NewGeneration();
    names_.Clear();
    namesBuilt_ = false;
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
        ScanFolderStep(part, masks, recurse, foldersOnly, ignoreList, false);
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
    ScanFolderStep(folder, ParseMasks(mask), descend, onlyFolders, ignoreList, false);
}

// One folder tree, mask by mask: all hits of a mask in the folder, then that mask in each
// subfolder tree, then the next mask. Listings come from the cache, so every folder is read
// once however many masks walk it. knownFolder: the parent's listing already said it is a folder.
template <class T>
void ZkConfigManager<T>::ScanFolderStep(std::string folder, std::span<const FileMask> masks, bool descend,
                                        bool onlyFolders, const std::vector<std::string>& ignoreList, bool knownFolder)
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
    ZkFoundFile found;
    for (std::size_t m = 0; m < masks.size(); ++m) {
        for (const auto& item : listing.items) {
            if (item.isFolder != onlyFolders || !masks[m].Matches(listing, item))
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
                ScanFolderStep(std::move(subfolder), masks.subspan(m, 1), true, onlyFolders, ignoreList, true);
        }
    }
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
           recurse == other.recurse && markDuplicates == other.markDuplicates && keepFileTimes == other.keepFileTimes;
}

template <class T>
void ZkConfigManager<T>::SwapEntries(ZkConfigManager& other)
{
    // The name indexes go with their entries.
    entries.swap(other.entries);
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
    const int count = static_cast<int>(entries.size());
    shuffleBag.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        shuffleBag[static_cast<std::size_t>(i)] = i;
    for (int k = 1; k < count; ++k)
        std::swap(shuffleBag[static_cast<std::size_t>(k)], shuffleBag[static_cast<std::size_t>(DrawBelow(k + 1))]);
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
