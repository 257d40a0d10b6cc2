// Which entries of a file collection carry which name: an open-addressing table, so that
// marking the duplicates of a large collection costs about one probe per entry instead of a
// search through the list. Slots are 8 bytes (a hash tag and a member number), so that the
// table of a hundred thousand names stays in a core's cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "collections/config_entry.h"

namespace vl::collections {

class NameIndex
{
public:
    void Clear();
    void Add(const ConfigEntry* entry) { AddAndTellDuplicate(entry); }
    // Adds the entry; true when another entry already had its name (one hash for both).
    bool AddAndTellDuplicate(const ConfigEntry* entry) { return AddAndTellDuplicate(entry, Hash(entry->GetName())); }
    // The same with the hash of its name already known.
    bool AddAndTellDuplicate(const ConfigEntry* entry, std::size_t hash);
    // Asks the processor to fetch the slot where a name of this hash begins its search, so that a
    // batch of adds overlaps its cache misses.
    void Prefetch(std::size_t hash) const { __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]); }
    static std::size_t Hash(std::string_view name);
    void Remove(const ConfigEntry* entry);
    // Whether an entry other than `except` (which may be null) has exactly this name.
    bool HasOther(std::string_view name, const ConfigEntry* except) const;
    // Room for this many entries without growing.
    void Reserve(std::size_t count);
    std::size_t Size() const { return members_.size(); }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFF;
    struct Slot
    {
        std::uint32_t tag = 0;         // the upper half of the name's hash
        std::uint32_t member = kEmpty; // index into members_
    };
    std::size_t Next(std::size_t at) const { return (at + 1) & (slots_.size() - 1); }
    static constexpr std::size_t kNoSlot = ~std::size_t{0};
    // The slot that holds the entry, found from its name's hash; kNoSlot when it is not indexed.
    std::size_t SlotOf(const ConfigEntry* entry) const;
    // Walks the probe run of hash: true when an entry other than `except` has the name;
    // emptySlot is the slot that ends the run.
    bool Probe(std::size_t hash, std::string_view name, const ConfigEntry* except, std::size_t& emptySlot) const;
    void Grow(std::size_t slotCount);
    void EraseSlot(std::size_t at);

    std::vector<Slot> slots_; // a power of two in size, at most half full
    std::vector<const ConfigEntry*> members_;
};

} // namespace vl::collections
