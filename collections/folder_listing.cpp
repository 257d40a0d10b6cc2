#include "collections/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace vl::collections {
namespace {

std::string FoldAscii(const std::string& text) {
  std::string folded = text;
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

bool ByWindowsOrder(const FolderItem& a, const FolderItem& b) {
  const int folded = a.foldedName.compare(b.foldedName);
  if (folded != 0) return folded < 0;
  return a.name < b.name;
}

// Regular file, folder, or neither (left out). Links are followed.
enum class ItemType { kFile, kFolder, kOther };

ItemType TypeOf(int folderFd, const dirent& entry) {
  switch (entry.d_type) {
    case DT_REG: return ItemType::kFile;
    case DT_DIR: return ItemType::kFolder;
    case DT_LNK:
    case DT_UNKNOWN: break;
    default: return ItemType::kOther;
  }
  struct stat info {};
  if (fstatat(folderFd, entry.d_name, &info, 0) != 0) return ItemType::kFile;  // dangling link
  if (S_ISDIR(info.st_mode)) return ItemType::kFolder;
  if (S_ISREG(info.st_mode)) return ItemType::kFile;
  return ItemType::kOther;
}

}  // namespace

FolderListing ListFolder(const std::string& folder) {
  FolderListing listing;
  DIR* dir = opendir(folder.empty() ? "/" : folder.c_str());
  if (dir == nullptr) return listing;
  const int fd = dirfd(dir);
  struct stat self {};
  if (fstat(fd, &self) == 0) {
    listing.device = self.st_dev;
    listing.inode = self.st_ino;
  }
  listing.readable = true;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    const ItemType type = TypeOf(fd, *entry);
    if (type == ItemType::kOther) continue;
    FolderItem item;
    item.name = entry->d_name;
    item.foldedName = FoldAscii(item.name);
    item.isFolder = type == ItemType::kFolder;
    listing.items.push_back(std::move(item));
  }
  closedir(dir);
  std::sort(listing.items.begin(), listing.items.end(), ByWindowsOrder);
  return listing;
}

FileMask::FileMask(std::string mask) : mask_(std::move(mask)) {
  if (mask_ == "*" || mask_ == "*.*") {
    kind_ = Kind::kAll;
  } else if (mask_.size() > 1 && mask_[0] == '*' && mask_.find_first_of("*?[", 1) == std::string::npos &&
             std::all_of(mask_.begin(), mask_.end(), [](char c) { return (c & 0x80) == 0; })) {
    // ASCII folding is all that case-insensitive matching can do to an ASCII suffix.
    kind_ = Kind::kSuffix;
    foldedSuffix_ = FoldAscii(mask_.substr(1));
  } else {
    kind_ = Kind::kPattern;
  }
}

bool FileMask::Matches(const FolderItem& item) const {
  switch (kind_) {
    case Kind::kAll: return true;
    case Kind::kSuffix:
      return item.foldedName.size() >= foldedSuffix_.size() &&
             item.foldedName.compare(item.foldedName.size() - foldedSuffix_.size(),
                                     foldedSuffix_.size(), foldedSuffix_) == 0;
    case Kind::kPattern: break;
  }
  return fnmatch(mask_.c_str(), item.name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0;
}

const FolderListing& FolderListingCache::Get(const std::string& folder) {
  auto [it, inserted] = listings_.try_emplace(folder);
  if (inserted) it->second = std::make_unique<FolderListing>(ListFolder(folder));
  return *it->second;
}

bool IsSkippedSubfolderName(const std::string& name) {
  static const char* const kSkipped[] = {"Junk", "JUNK", "junk", "Old", "OLD", "old", "Disabled"};
  return std::any_of(std::begin(kSkipped), std::end(kSkipped),
                     [&](const char* skipped) { return name == skipped; });
}

}  // namespace vl::collections
