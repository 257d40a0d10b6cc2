#include "collections/name_index.h"

#include <functional>

#include "collections/config_entry.h"

namespace vl::collections {
namespace {
std::size_t HashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }
}  // namespace

void NameIndex::Clear() {
  slots_.clear();
  size_ = 0;
}

void NameIndex::Add(const ConfigEntry* entry) { AddAndTellDuplicate(entry); }

bool NameIndex::AddAndTellDuplicate(const ConfigEntry* entry) {
  if ((size_ + 1) * 2 > slots_.size()) Grow(slots_.empty() ? 64 : slots_.size() * 2);
  const std::size_t hash = HashOf(entry->name);
  std::size_t at = 0;
  const bool duplicate = Probe(hash, entry->name, entry, at);
  slots_[at] = Slot{hash, entry};
  ++size_;
  return duplicate;
}

void NameIndex::Reserve(std::size_t count) {
  std::size_t slotCount = slots_.empty() ? 64 : slots_.size();
  while (slotCount < count * 2) slotCount *= 2;
  if (slotCount > slots_.size()) Grow(slotCount);
}

// Walks the probe run of `hash`: true when an entry other than `except` has the name;
// emptySlot is the slot that ends the run.
bool NameIndex::Probe(std::size_t hash, std::string_view name, const ConfigEntry* except,
                      std::size_t& emptySlot) const {
  const std::size_t mask = slots_.size() - 1;
  bool found = false;
  std::size_t at = Home(hash);
  for (; slots_[at].entry != nullptr; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (!found && slot.hash == hash && slot.entry != except && slot.entry->name == name) found = true;
  }
  emptySlot = at;
  return found;
}

void NameIndex::Remove(const ConfigEntry* entry) {
  if (slots_.empty()) return;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = Home(HashOf(entry->name)); slots_[at].entry != nullptr; at = (at + 1) & mask) {
    if (slots_[at].entry == entry) return EraseSlot(at);
  }
  // Its name was changed after it was added: look for the entry itself.
  for (std::size_t at = 0; at < slots_.size(); ++at)
    if (slots_[at].entry == entry) return EraseSlot(at);
}

bool NameIndex::HasOther(std::string_view name, const ConfigEntry* except) const {
  if (slots_.empty()) return false;
  std::size_t emptySlot = 0;
  return Probe(HashOf(name), name, except, emptySlot);
}

void NameIndex::Grow(std::size_t slotCount) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(slotCount, Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.entry == nullptr) continue;
    std::size_t at = Home(slot.hash);
    while (slots_[at].entry != nullptr) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

// Backward-shift deletion: later slots of the same probe run move up, so no search stops
// early at the gap.
void NameIndex::EraseSlot(std::size_t at) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t gap = at;
  for (std::size_t next = (gap + 1) & mask; slots_[next].entry != nullptr; next = (next + 1) & mask) {
    const std::size_t home = Home(slots_[next].hash);
    // The slot may fill the gap when its home does not lie cyclically in (gap, next].
    const bool homeAfterGap = gap <= next ? (home > gap && home <= next) : (home > gap || home <= next);
    if (!homeAfterGap) {
      slots_[gap] = slots_[next];
      gap = next;
    }
  }
  slots_[gap] = Slot{};
  --size_;
}

}  // namespace vl::collections
