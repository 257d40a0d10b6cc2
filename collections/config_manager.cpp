#include "collections/config_manager.h"

#include <algorithm>

#include "collections/config_entry_book.h"
#include "collections/folder_listing.h"
#include "utility/zk_files.h"
#include "utility/zk_text.h"

using vl::collections::FileMask;
using vl::collections::FolderListing;
using vl::collections::FolderListingCache;

namespace {

std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> parts;
  std::string rest = list;
  std::string part;
  while (ZK_NextToken(rest, part, '|'))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

// Points the collection at a listing cache for one scan and restores what was there.
class ScanScope {
 public:
  explicit ScanScope(FolderListingCache*& slot) : slot_(slot), previous_(slot) {
    if (previous_ == nullptr) slot_ = &own_;
  }
  ~ScanScope() { slot_ = previous_; }
  ScanScope(const ScanScope&) = delete;
  ScanScope& operator=(const ScanScope&) = delete;

 private:
  FolderListingCache*& slot_;
  FolderListingCache* previous_;
  FolderListingCache own_;
};

}  // namespace

template <class T>
ZkConfigManager<T>::ZkConfigManager() = default;

template <class T>
ZkConfigManager<T>::~ZkConfigManager() {
  for (T* entry : entries) delete entry;
}

template <class T>
T* ZkConfigManager<T>::AddEntry(const std::string& path, const ZkFoundFile* found) {
  if (!requiredSubstring.empty() && ZK_ToLower(path).find(requiredSubstring) == std::string::npos)
    return nullptr;
  OnAddingFile(path);
  auto entry = std::make_unique<T>(path, baseFolder);
  if (markDuplicates) entry->duplicateName = IsNameInList(entry->name);
  if (keepFileTimes && found != nullptr) {
    if (found->lastWriteTime)
      entry->SetLastWriteTime(*found->lastWriteTime);
    else
      entry->ReadLastWriteTimeLater();
  }
  entries.push_back(entry.get());
  NoteNameAdded(entry->name);
  return entry.release();
}

template <class T>
void ZkConfigManager<T>::OnAddingFile(const std::string&) {}

template <class T>
void ZkConfigManager<T>::OnEnterFolder(const std::string&) {}

template <class T>
bool ZkConfigManager<T>::AcceptSubfolder(const std::string&) {
  return true;
}

template <class T>
void ZkConfigManager<T>::SpareHook() {}

template <class T>
void ZkConfigManager<T>::SetFolders(const std::string& list) {
  folders.clear();
  std::string rest = list;
  std::string part;
  while (ZK_NextToken(rest, part, '|')) {
    if (part.empty()) continue;
    ZK_NormalizeFolderPath(part);
    if (ZK_IsPathInList(part, folders)) continue;
    if (!folders.empty()) folders += '|';
    folders += part;
  }
}

template <class T>
void ZkConfigManager<T>::SetFileMask(const std::string& mask, bool onlyFolders, bool descend) {
  fileMask = mask;
  foldersOnly = onlyFolders;
  recurse = descend;
}

template <class T>
void ZkConfigManager<T>::SetIgnorePatterns(const std::string& patterns) {
  ignorePatterns = patterns;
}

template <class T>
void ZkConfigManager<T>::ClearEntries() {
  for (T* entry : entries) delete entry;
  entries.clear();
  shuffleBag.clear();
  nameCounts_.clear();
  countedEntries_ = 0;
  nameCountsBuilt_ = false;
}

template <class T>
void ZkConfigManager<T>::DeleteEntryAt(std::size_t index) {
  if (index >= entries.size()) return;
  T* entry = entries[index];
  if (nameCountsBuilt_ && countedEntries_ == entries.size()) {
    auto it = nameCounts_.find(entry->name);
    if (it != nameCounts_.end() && --it->second == 0) nameCounts_.erase(it);
    --countedEntries_;
  }
  entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
  delete entry;
  shuffleBag.clear();  // its indices behind the gap moved
}

template <class T>
void ZkConfigManager<T>::Rescan(bool clearFirst) {
  if (clearFirst) ClearEntries();
  shuffleBag.clear();
  const std::vector<std::string> ignoreList = SplitList(ignorePatterns);
  ScanScope scope(listings_);
  std::string rest = folders;
  std::string part;
  while (ZK_NextToken(rest, part, '|')) {
    baseFolder = part;
    ScanFolder(part, fileMask, recurse, foldersOnly, ignoreList);
  }
  baseFolder.clear();
}

template <class T>
void ZkConfigManager<T>::ScanFolder(const std::string& folder, const std::string& mask, bool descend,
                                    bool onlyFolders, const std::vector<std::string>& ignoreList) {
  ScanScope scope(listings_);
  ScanFolderStep(folder, mask, descend, onlyFolders, ignoreList, false);
}

// One folder tree, mask by mask: all hits of a mask in the folder, then that mask in each
// subfolder tree, then the next mask. Listings come from the cache, so every folder is read
// once however many masks walk it. knownFolder: the parent's listing already said it is a folder.
template <class T>
void ZkConfigManager<T>::ScanFolderStep(std::string folder, const std::string& mask, bool descend,
                                        bool onlyFolders, const std::vector<std::string>& ignoreList,
                                        bool knownFolder) {
  if (folder.empty()) return;
  for (const std::string& pattern : ignoreList)
    if (folder.find(pattern) != std::string::npos) return;
  if (folder.back() == '/') folder.pop_back();
  if (!knownFolder && ZK_FileExists(folder)) {
    AddEntry(folder, nullptr);
    return;
  }
  const FolderListing& listing = listings_->Get(folder);
  const std::pair<unsigned long, unsigned long> identity{listing.device, listing.inode};
  if (listing.readable &&
      std::find(openFolders_.begin(), openFolders_.end(), identity) != openFolders_.end())
    return;  // a link back to a folder that is being scanned
  OnEnterFolder(folder);
  openFolders_.push_back(identity);
  struct PopOnExit {
    std::vector<std::pair<unsigned long, unsigned long>>& open;
    ~PopOnExit() { open.pop_back(); }
  } pop{openFolders_};

  std::string rest = mask;
  std::string part;
  ZkFoundFile found;
  while (ZK_NextToken(rest, part, '|')) {
    if (part.empty()) continue;
    const FileMask fileMaskPart(part);
    for (const auto& item : listing.items) {
      if (item.isFolder != onlyFolders || !fileMaskPart.Matches(item)) continue;
      found.name = item.name;
      found.isFolder = item.isFolder;
      AddEntry(folder + "/" + item.name, &found);
    }
    if (!descend) continue;
    for (const auto& item : listing.items) {
      if (!item.isFolder || vl::collections::IsSkippedSubfolderName(item.name)) continue;
      const std::string subfolder = folder + "/" + item.name;
      if (AcceptSubfolder(subfolder)) ScanFolderStep(subfolder, part, true, onlyFolders, ignoreList, true);
    }
  }
}

template <class T>
bool ZkConfigManager<T>::IsDuplicateName(const T* entry) {
  if (!nameCountsBuilt_ || countedEntries_ != entries.size()) RebuildNameCounts();
  const auto it = nameCounts_.find(entry->name);
  const int count = it == nameCounts_.end() ? 0 : it->second;
  if (count != 1) return count > 1;
  // One entry has the name: a duplicate unless that one is the entry itself.
  return std::find(entries.begin(), entries.end(), entry) == entries.end();
}

template <class T>
void ZkConfigManager<T>::CopySettingsTo(ZkConfigManager* target) const {
  target->ClearEntries();
  target->fileMask = fileMask;
  target->folders = folders;
  target->ignorePatterns = ignorePatterns;
  target->foldersOnly = foldersOnly;
  target->recurse = recurse;
  target->markDuplicates = markDuplicates;
}

template <class T>
bool ZkConfigManager<T>::IsNameInList(const std::string& entryName) {
  if (!nameCountsBuilt_ || countedEntries_ != entries.size()) RebuildNameCounts();
  return nameCounts_.find(entryName) != nameCounts_.end();
}

template <class T>
void ZkConfigManager<T>::NoteNameAdded(const std::string& entryName) {
  if (!nameCountsBuilt_) return;
  ++nameCounts_[entryName];
  ++countedEntries_;
}

// Owners may change the list directly (sort it, take entries out); the counts follow the list.
template <class T>
void ZkConfigManager<T>::RebuildNameCounts() {
  nameCounts_.clear();
  for (const T* entry : entries) ++nameCounts_[entry->name];
  countedEntries_ = entries.size();
  nameCountsBuilt_ = true;
}

template class ZkConfigManager<ConfigEntry>;
template class ZkConfigManager<ConfigEntryBook>;
