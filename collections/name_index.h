// Which entries of a file collection carry which name: an open-addressing table of
// (hash, entry), so that marking the duplicates of a large collection costs about one probe
// per entry instead of a search through the list.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

class ConfigEntry;

namespace vl::collections {

class NameIndex {
 public:
  void Clear();
  void Add(const ConfigEntry* entry);
  // Adds the entry; true when another entry already had its name (one hash for both).
  bool AddAndTellDuplicate(const ConfigEntry* entry);
  // Room for this many entries without growing.
  void Reserve(std::size_t count);
  void Remove(const ConfigEntry* entry);
  // Whether an entry other than `except` (which may be null) has exactly this name.
  bool HasOther(std::string_view name, const ConfigEntry* except) const;
  std::size_t Size() const { return size_; }

 private:
  struct Slot {
    std::size_t hash = 0;
    const ConfigEntry* entry = nullptr;  // null: empty
  };
  std::size_t Home(std::size_t hash) const { return hash & (slots_.size() - 1); }
  void Grow(std::size_t slotCount);
  bool Probe(std::size_t hash, std::string_view name, const ConfigEntry* except, std::size_t& emptySlot) const;
  void EraseSlot(std::size_t at);

  std::vector<Slot> slots_;  // a power of two in size, at most half full
  std::size_t size_ = 0;
};

}  // namespace vl::collections
