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

// bag := 0, 1, ..., count - 1 in a random order: position k = 1 .. count - 1 in turn swapped with
// a position drawn evenly from 0 .. k, so that every order is equally likely.
template <class Draw>
void ShuffleAll(std::vector<int>& bag, int count, Draw&& draw)
{
    // Room for pictures that join the pass later, so that they do not move the whole bag.
    bag.reserve(static_cast<std::size_t>(count) + static_cast<std::size_t>(count) / 16 + 16);
    bag.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        bag[static_cast<std::size_t>(i)] = i;
    for (int k = 1; k < count; ++k)
        std::swap(bag[static_cast<std::size_t>(k)], bag[static_cast<std::size_t>(ZK_UniformBelow(k + 1, draw))]);
}

// What the paths below a folder begin with.
std::string Below(const std::string& folder)
{
    return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string ParentOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The order of two names in a folder listing: ASCII letters folded, then bytes.
bool ListedBefore(std::string_view a, std::string_view b)
{
    const std::string foldedA = vl::collections::FoldAsciiName(a);
    const std::string foldedB = vl::collections::FoldAsciiName(b);
    return foldedA != foldedB ? foldedA < foldedB : a < b;
}

std::vector<std::string_view> PartsOf(std::string_view path)
{
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos)
            return parts;
        start = slash + 1;
    }
}

// Whether a scan's walk notes folder script a before b: by listed folder, then down the tree folder
// by folder, a folder's own scripts before those of its subfolders and subfolders in the listing's
// order, then by name in the listing's order. The listed folders do not hold one another.
bool NotedBefore(const std::string& a, const std::string& b, const std::vector<std::string>& roots)
{
    const auto rootOf = [&](const std::string& path) {
        for (std::size_t i = 0; i < roots.size(); ++i)
            if (path == roots[i] || StartsWith(path, Below(roots[i])))
                return i;
        return roots.size();
    };
    const std::size_t rootA = rootOf(a);
    const std::size_t rootB = rootOf(b);
    if (rootA != rootB)
        return rootA < rootB;
    // Outside the listed folders, or a listed file taken whole (nothing lies below it).
    if (rootA == roots.size() || a == roots[rootA] || b == roots[rootA])
        return a < b;
    const std::size_t skip = Below(roots[rootA]).size();
    const std::vector<std::string_view> partsA = PartsOf(std::string_view(a).substr(skip));
    const std::vector<std::string_view> partsB = PartsOf(std::string_view(b).substr(skip));
    const std::size_t foldersA = partsA.size() - 1;
    const std::size_t foldersB = partsB.size() - 1;
    for (std::size_t k = 0; k < std::min(foldersA, foldersB); ++k)
        if (partsA[k] != partsB[k])
            return ListedBefore(partsA[k], partsB[k]);
    if (foldersA != foldersB)
        return foldersA < foldersB;
    return ListedBefore(partsA.back(), partsB.back());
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
    olderPasses_.clear();
    followedFolderLink_ = false;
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
    olderPasses_.clear();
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
    olderPasses_.clear();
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
            if (!AcceptSubfolder(subfolder))
                continue;
            followedFolderLink_ = followedFolderLink_ || item.isLink;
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
    std::swap(followedFolderLink_, other.followedFolderLink_);
    shuffleBag.clear();
    other.shuffleBag.clear();
    olderPasses_.clear();
    other.olderPasses_.clear();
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
std::size_t ZkConfigManager<T>::OlderPassesCount() const
{
    std::size_t count = 0;
    for (const OlderPass& part : olderPasses_)
        count += part.count;
    return count;
}

template <class T>
BagPick ZkConfigManager<T>::TakeNext()
{
    if (OlderPassesCount() > shuffleBag.size())
        olderPasses_.clear(); // the bag was changed from outside
    if (shuffleBag.empty())
        RefillShuffleBag();
    if (shuffleBag.empty())
        return {};
    BagPick pick{shuffleBag.back(), pass_};
    shuffleBag.pop_back();
    if (!olderPasses_.empty()) {
        pick.pass = olderPasses_.back().pass;
        if (--olderPasses_.back().count == 0)
            olderPasses_.pop_back();
    }
    return pick;
}

template <class T>
int ZkConfigManager<T>::PopShuffledIndex(bool remove)
{
    if (remove)
        return TakeNext().index;
    if (shuffleBag.empty())
        RefillShuffleBag();
    return shuffleBag.empty() ? -1 : shuffleBag.back();
}

template <class T>
void ZkConfigManager<T>::RefillShuffleBag()
{
    olderPasses_.clear();
    ++pass_;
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

// Where a pass's pictures lie in the bag; a part is made for an ended pass that has none there,
// above the newer passes and below the older ones.
template <class T>
typename ZkConfigManager<T>::PassPlace ZkConfigManager<T>::PlaceOfPass(std::uint32_t pass)
{
    std::size_t begin = shuffleBag.size() - OlderPassesCount();
    if (pass == 0 || pass >= pass_)
        return {0, begin, -1};
    for (std::size_t i = 0; i < olderPasses_.size(); ++i) {
        if (olderPasses_[i].pass == pass)
            return {begin, begin + olderPasses_[i].count, static_cast<int>(i)};
        if (olderPasses_[i].pass < pass) {
            olderPasses_.insert(olderPasses_.begin() + static_cast<std::ptrdiff_t>(i), OlderPass{pass, 0});
            return {begin, begin, static_cast<int>(i)};
        }
        begin += olderPasses_[i].count;
    }
    olderPasses_.push_back(OlderPass{pass, 0});
    return {begin, begin, static_cast<int>(olderPasses_.size() - 1)};
}

template <class T>
void ZkConfigManager<T>::GiveBack(BagPick pick, bool notNext)
{
    if (pick.index < 0 || static_cast<std::size_t>(pick.index) >= entries.size())
        return;
    if (OlderPassesCount() > shuffleBag.size())
        olderPasses_.clear();
    const PassPlace place = PlaceOfPass(pick.pass);
    // It takes a place drawn evenly from its pass's part, and the index there moves to the part's
    // new top: an even order stays even. Only the few pictures of ended passes above it shift.
    shuffleBag.insert(shuffleBag.begin() + static_cast<std::ptrdiff_t>(place.end), pick.index);
    if (place.part >= 0)
        ++olderPasses_[static_cast<std::size_t>(place.part)].count;
    std::size_t places = place.end - place.begin + 1;
    if (notNext && places > 1 && place.end + 1 == shuffleBag.size())
        --places; // the top of the bag is handed out next
    const std::size_t at = place.begin + static_cast<std::size_t>(ZK_UniformBelow(static_cast<int>(places)));
    std::swap(shuffleBag[at], shuffleBag[place.end]);
}

template <class T>
void ZkConfigManager<T>::PutBackShuffledIndex(int index)
{
    GiveBack(BagPick{index, pass_});
}

namespace {

// A mapping made for numbering a million indices again in a few milliseconds: a rescan's as its
// table, a change's as the steps where the indices before it start to move.
class IndexMap
{
public:
    explicit IndexMap(const EntryMapping& mapping) : mapping_(mapping)
    {
        if (!mapping.change)
            return;
        // A removed index: those after it move down one. The j-th new one, at place p, comes after
        // p - j kept entries: from the first index before the change with that many kept entries
        // before it, the indices move up one.
        std::vector<std::pair<int, int>> steps;
        for (const int gone : mapping.removed)
            steps.emplace_back(gone + 1, -1);
        std::size_t passed = 0;
        for (std::size_t j = 0; j < mapping.newOnes.size(); ++j) {
            int from = mapping.newOnes[j] - static_cast<int>(j);
            while (passed < mapping.removed.size() && mapping.removed[passed] <= from + static_cast<int>(passed))
                ++passed;
            steps.emplace_back(from + static_cast<int>(passed), +1);
        }
        std::sort(steps.begin(), steps.end());
        shift_.push_back(0); // before the first step
        for (const auto& [from, by] : steps) {
            if (from_.empty() || from_.back() != from) {
                from_.push_back(from);
                shift_.push_back(shift_.back());
            }
            shift_.back() += by;
        }
    }

    int operator()(int old) const
    {
        if (old < 0)
            return -1;
        if (!mapping_.change)
            return mapping_.NewIndexOf(old);
        if (old >= mapping_.countBefore ||
            (!mapping_.removed.empty() && std::binary_search(mapping_.removed.begin(), mapping_.removed.end(), old)))
            return -1;
        // Counted without branches for the few steps of a change: the indices come in random order.
        std::size_t steps = 0;
        if (from_.size() <= 8) {
            for (const int from : from_)
                steps += static_cast<std::size_t>(from <= old);
        } else {
            steps = static_cast<std::size_t>(std::upper_bound(from_.begin(), from_.end(), old) - from_.begin());
        }
        return old + shift_[steps];
    }

private:
    const EntryMapping& mapping_;
    std::vector<int> from_;  // ascending: where a step begins
    std::vector<int> shift_; // how far the indices move: before the first step, then from each on
};

// Keeps the indices of order[from, to) that the change left, under their new numbers, in their
// order, moved down to `write`; returns how many were kept.
std::size_t KeepMapped(std::vector<int>& order, std::size_t from, std::size_t to, std::size_t& write,
                       const IndexMap& map, int count)
{
    const std::size_t start = write;
    for (std::size_t read = from; read < to; ++read) {
        const int now = map(order[read]);
        if (now >= 0 && now < count)
            order[write++] = now;
    }
    return write - start;
}

} // namespace

template <class T>
void ZkConfigManager<T>::CarryShuffleBag(std::vector<int> previous, const EntryMapping& mapping)
{
    // Rewritten where it stands: a new bag of a million would first have to be paged in.
    shuffleBag.swap(previous);
    if (OlderPassesCount() > shuffleBag.size())
        olderPasses_.clear();
    if (shuffleBag.empty() || mapping.unchanged)
        return;
    const int count = static_cast<int>(entries.size());
    const IndexMap map(mapping);
    std::size_t read = shuffleBag.size() - OlderPassesCount();
    std::size_t write = 0;
    KeepMapped(shuffleBag, 0, read, write, map, count);
    for (OlderPass& part : olderPasses_) {
        const std::size_t end = read + part.count;
        part.count = KeepMapped(shuffleBag, read, end, write, map, count);
        read = end;
    }
    shuffleBag.resize(write);
    std::erase_if(olderPasses_, [](const OlderPass& part) { return part.count == 0; });
    if (shuffleBag.empty())
        return; // the pass ended with what the change took away
    for (const int added : mapping.newOnes)
        GiveBack(BagPick{added, pass_});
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
    keys->reserve(entries.capacity());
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

int EntryMapping::NewIndexOf(int old) const
{
    if (old < 0)
        return -1;
    if (unchanged)
        return old;
    if (!change)
        return static_cast<std::size_t>(old) < newIndexOfOld.size() ? newIndexOfOld[static_cast<std::size_t>(old)] : -1;
    if (old >= countBefore)
        return -1;
    const auto gone = std::lower_bound(removed.begin(), removed.end(), old);
    if (gone != removed.end() && *gone == old)
        return -1;
    const int kept = old - static_cast<int>(gone - removed.begin());
    // The kept entries fill, in order, the places the new ones leave: the j-th new one, at place
    // p, has p - j kept entries before it, which grows with j.
    std::size_t low = 0;
    std::size_t high = newOnes.size();
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (newOnes[middle] - static_cast<int>(middle) <= kept)
            low = middle + 1;
        else
            high = middle;
    }
    return kept + static_cast<int>(low);
}

template <class T>
bool ZkConfigManager<T>::FoldersCovering(const std::string& path, const std::vector<std::string>& roots,
                                         std::vector<std::string>& covering) const
{
    covering.clear();
    const std::vector<std::string> ignoreList = SplitList(ignorePatterns);
    for (const std::string& root : roots) {
        if (path == root)
            return false; // a listed folder itself: only a whole rescan tells what it holds now
        const std::string below = Below(root);
        if (!StartsWith(path, below))
            continue;
        const std::string parent = ParentOf(path);
        if (parent != root && !recurse)
            continue;
        // A walk from the listed folder would enter the folder the path lies in.
        if (std::any_of(ignoreList.begin(), ignoreList.end(),
                        [&](const std::string& pattern) { return parent.find(pattern) != std::string::npos; }))
            continue;
        if (parent != root) {
            const std::vector<std::string_view> parts = PartsOf(std::string_view(parent).substr(below.size()));
            if (std::any_of(parts.begin(), parts.end(), vl::collections::IsSkippedSubfolderName))
                continue;
        }
        covering.push_back(root);
    }
    return true;
}

template <class T>
bool ZkConfigManager<T>::ScanChangedPaths(std::vector<std::string>& paths)
{
    if (markDuplicates || foldersOnly || followedFolderLink_)
        return false;
    // Each changed place once, none below another: the one above covers it.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    const std::vector<std::string> all = paths;
    std::erase_if(paths, [&](const std::string& path) {
        for (std::string above = ParentOf(path); !above.empty() && above != "/"; above = ParentOf(above))
            if (std::binary_search(all.begin(), all.end(), above))
                return true;
        return path.empty() || path.back() == '/';
    });
    const std::vector<std::string> roots = SplitList(folders);
    for (const std::string& a : roots)
        for (const std::string& b : roots)
            if (&a != &b && (a == b || StartsWith(b, Below(a))))
                return false; // the files below both are listed twice, under two names
    const std::vector<std::string> ignoreList = SplitList(ignorePatterns);
    const std::vector<FileMask> masks = ParseMasks(fileMask);
    const bool noteScripts = !folderScriptName.empty();
    const std::string foldedScriptName = vl::collections::FoldAsciiName(folderScriptName);
    ScanScope scope(listings_);
    std::vector<std::string> covering;
    for (const std::string& path : paths) {
        if (StopRequested() || !FoldersCovering(path, roots, covering))
            return false;
        const std::string name = ZK_ExtractFileName(path);
        for (const std::string& root : covering) {
            const FolderListing& listing = listings_->Get(ParentOf(path));
            const vl::collections::FolderItem* item = listing.Find(name);
            if (item == nullptr)
                continue; // gone
            baseFolder = root;
            if (item->isFolder) {
                if (item->isLink)
                    return false;
                // Entered as the walk enters a subfolder.
                if (recurse && !vl::collections::IsSkippedSubfolderName(name) && AcceptSubfolder(path))
                    ScanFolderStep(path, masks, true, false, ignoreList, true, noteScripts);
                if (followedFolderLink_)
                    return false;
                continue;
            }
            ZkFoundFile found;
            found.name = name;
            for (const FileMask& mask : masks)
                if (mask.Matches(listing, *item))
                    AddEntry(path, &found);
            if (noteScripts && listing.FoldedName(*item) == foldedScriptName)
                folderScripts.push_back(path);
        }
    }
    baseFolder.clear();
    return !StopRequested();
}

template <class T>
EntryMapping ZkConfigManager<T>::ApplyChangedPaths(const std::vector<std::string>& places, ZkConfigManager& found)
{
    EntryMapping mapping;
    mapping.change = true;
    mapping.countBefore = static_cast<int>(entries.size());
    const auto byPath = [](const T* a, const T* b) { return a->fullPath < b->fullPath; };
    const auto firstFrom = [&](const std::string& path) {
        return static_cast<std::size_t>(
            std::lower_bound(entries.begin(), entries.end(), path,
                             [](const T* entry, const std::string& key) { return entry->fullPath < key; }) -
            entries.begin());
    };
    // A place's entries are two runs of the path order: the path itself, and what lies below it
    // ("a/b.jpg" sorts between "a/b" and "a/b/c.jpg").
    for (const std::string& place : places) {
        // "0" is the character after "/".
        for (const auto& [from, to] :
             {std::pair{place, place + std::string(1, '\0')}, std::pair{Below(place), place + "0"}})
            for (std::size_t i = firstFrom(from), end = firstFrom(to); i < end; ++i)
                mapping.removed.push_back(static_cast<int>(i));
    }
    std::sort(mapping.removed.begin(), mapping.removed.end());
    mapping.removed.erase(std::unique(mapping.removed.begin(), mapping.removed.end()), mapping.removed.end());

    // A file found again at its path (rewritten, or beside one that changed) keeps its entry and
    // its place in the pass; the entry found for it goes.
    std::vector<T*>& added = found.entries;
    std::stable_sort(added.begin(), added.end(), byPath);
    std::vector<T*> takenOut;
    {
        std::vector<int> gone;
        std::vector<T*> fresh;
        std::size_t j = 0;
        for (const int index : mapping.removed) {
            T* entry = entries[static_cast<std::size_t>(index)];
            while (j < added.size() && byPath(added[j], entry))
                fresh.push_back(added[j++]);
            if (j < added.size() && added[j]->fullPath == entry->fullPath) {
                takenOut.push_back(added[j++]);
                if (keepFileTimes)
                    entry->ReadLastWriteTimeLater();
            } else {
                gone.push_back(index);
            }
        }
        fresh.insert(fresh.end(), added.begin() + static_cast<std::ptrdiff_t>(j), added.end());
        mapping.removed = std::move(gone);
        added = std::move(fresh);
    }

    // The folder scripts at the places go; those found there take their places in the walk's order.
    const std::vector<std::string> roots = SplitList(folders);
    std::erase_if(folderScripts, [&](const std::string& script) {
        for (std::string at = script; !at.empty() && at != "/"; at = ParentOf(at))
            if (std::binary_search(places.begin(), places.end(), at))
                return true;
        return false;
    });
    for (std::string& script : found.folderScripts) {
        const auto at =
            std::upper_bound(folderScripts.begin(), folderScripts.end(), script,
                             [&](const std::string& a, const std::string& b) { return NotedBefore(a, b, roots); });
        folderScripts.insert(at, std::move(script));
    }
    found.folderScripts.clear();

    if (mapping.removed.empty() && added.empty()) {
        // No entry came or went: the indices, the pass and the generation stay.
        mapping.unchanged = true;
        added = std::move(takenOut);
        return mapping;
    }

    // The keys follow the entries; shared ones (a rescan may read them) are copied first.
    const bool withKeys = keys_ && keys_->size() == entries.size();
    if (withKeys && keys_.use_count() > 1)
        keys_ = std::make_shared<EntryKeys>(*keys_);
    if (!withKeys)
        keys_.reset();
    // Both move in blocks between the places of the change, never entry by entry: a million
    // entries are looked at only where a binary search goes.
    const auto moveBlock = [&](std::size_t from, std::size_t to, std::size_t at) {
        std::move(entries.begin() + static_cast<std::ptrdiff_t>(from),
                  entries.begin() + static_cast<std::ptrdiff_t>(to), entries.begin() + static_cast<std::ptrdiff_t>(at));
        if (withKeys)
            std::move(keys_->begin() + static_cast<std::ptrdiff_t>(from),
                      keys_->begin() + static_cast<std::ptrdiff_t>(to),
                      keys_->begin() + static_cast<std::ptrdiff_t>(at));
    };
    const auto moveBlockUp = [&](std::size_t from, std::size_t to, std::size_t end) {
        std::move_backward(entries.begin() + static_cast<std::ptrdiff_t>(from),
                           entries.begin() + static_cast<std::ptrdiff_t>(to),
                           entries.begin() + static_cast<std::ptrdiff_t>(end));
        if (withKeys)
            std::move_backward(keys_->begin() + static_cast<std::ptrdiff_t>(from),
                               keys_->begin() + static_cast<std::ptrdiff_t>(to),
                               keys_->begin() + static_cast<std::ptrdiff_t>(end));
    };

    // Out: the entries after each one taken out move down by the number taken out so far.
    takenOut.reserve(takenOut.size() + mapping.removed.size());
    for (std::size_t r = 0; r < mapping.removed.size(); ++r) {
        const std::size_t at = static_cast<std::size_t>(mapping.removed[r]);
        const std::size_t next =
            r + 1 < mapping.removed.size() ? static_cast<std::size_t>(mapping.removed[r + 1]) : entries.size();
        takenOut.push_back(entries[at]);
        moveBlock(at + 1, next, at - r);
    }
    entries.resize(entries.size() - mapping.removed.size());
    if (withKeys)
        keys_->resize(entries.size());

    // In: each new one's place found by a binary search, then the blocks between them moved up
    // from the back.
    const std::size_t kept = entries.size();
    std::vector<std::size_t> before(added.size()); // how many kept entries come before each new one
    for (std::size_t j = 0; j < added.size(); ++j)
        before[j] = static_cast<std::size_t>(std::upper_bound(entries.begin(), entries.end(), added[j], byPath) -
                                             entries.begin());
    entries.resize(kept + added.size());
    if (withKeys)
        keys_->resize(entries.size());
    mapping.newOnes.resize(added.size());
    for (std::size_t j = added.size(), blockEnd = kept; j > 0; --j) {
        const std::size_t at = before[j - 1];
        moveBlockUp(at, blockEnd, blockEnd + j);
        blockEnd = at;
        const std::size_t place = at + j - 1;
        entries[place] = added[j - 1];
        if (withKeys)
            (*keys_)[place] = std::hash<std::string_view>{}(added[j - 1]->fullPath);
        mapping.newOnes[j - 1] = static_cast<int>(place);
    }
    // The entries taken out are found's now: it frees them where it is freed.
    added = std::move(takenOut);
    found.keys_.reset();
    found.nextPass_.clear();

    // The pass goes on; so does the order made ahead for the next one.
    CarryShuffleBag(std::move(shuffleBag), mapping);
    if (nextPass_.size() == static_cast<std::size_t>(mapping.countBefore)) {
        std::size_t stay = 0;
        KeepMapped(nextPass_, 0, nextPass_.size(), stay, IndexMap(mapping), static_cast<int>(entries.size()));
        nextPass_.resize(stay);
        for (const int fresh : mapping.newOnes) {
            nextPass_.push_back(fresh);
            std::swap(nextPass_.back(),
                      nextPass_[static_cast<std::size_t>(ZK_UniformBelow(static_cast<int>(nextPass_.size())))]);
        }
    } else {
        std::vector<int>().swap(nextPass_);
    }
    namesBuilt_ = false;
    NewGeneration();
    return mapping;
}

template class ZkConfigManager<ConfigEntry>;
template class ZkConfigManager<ConfigEntryBook>;
