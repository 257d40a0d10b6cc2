// Folder listings for the scans of file collections: what a Windows directory search gives,
// built on readdir. Each folder is read once per rescan, sorted as Windows lists names, and
// masks are matched without regard to case.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vl::collections {

struct FolderItem {
  std::string name;
  std::string foldedName;  // ASCII letters lower-cased, for mask matching and sorting
  bool isFolder = false;
};

struct FolderListing {
  bool readable = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<FolderItem> items;  // "." and ".." left out; sorted (ASCII case-insensitive, then bytes)
};

// Lists one folder. Symbolic links count as what they point at; a dangling link counts as a
// file; devices, pipes and sockets are left out (no Windows folder holds them).
FolderListing ListFolder(const std::string& folder);

// One wildcard mask ("*.jpg", "*credits*.txt"), matched case-insensitively; "*.*" matches
// every name, as on Windows.
class FileMask {
 public:
  explicit FileMask(std::string mask);
  bool Matches(const FolderItem& item) const;

 private:
  std::string mask_;
  std::string foldedSuffix_;  // for the common "*" + literal form
  enum class Kind { kAll, kSuffix, kPattern } kind_;
};

// The listings read during one rescan, so that twelve masks read each folder once.
class FolderListingCache {
 public:
  const FolderListing& Get(const std::string& folder);

 private:
  std::unordered_map<std::string, std::unique_ptr<FolderListing>> listings_;
};

// Subfolders that a recursive scan never enters (exact, case-sensitive names).
bool IsSkippedSubfolderName(const std::string& name);

}  // namespace vl::collections
