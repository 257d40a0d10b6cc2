#include "collections/name_index.h"

#include <algorithm>
#include <functional>

#include "collections/config_entry.h"

namespace vl::collections {
namespace {
std::size_t HashOf(std::string_view name)
{
    return std::hash<std::string_view>{}(name);
}
std::uint32_t TagOf(std::size_t hash)
{
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32);
}
} // namespace

// The table keeps its size: a rescan fills it again to about the same count, and giving a large
// block back and asking for it again makes the allocator sort through every entry freed just
// before.
void NameIndex::Clear()
{
    std::fill(slots_.begin(), slots_.end(), Slot{});
    members_.clear();
}

std::size_t NameIndex::Hash(std::string_view name)
{
    return HashOf(name);
}

bool NameIndex::AddAndTellDuplicate(const ConfigEntry* entry, std::size_t hash)
{
    if ((members_.size() + 1) * 2 > slots_.size())
        Grow(slots_.empty() ? 64 : slots_.size() * 2);
    std::size_t at = 0;
    const bool duplicate = Probe(hash, entry->GetName(), entry, at);
    members_.push_back(entry);
    slots_[at] = Slot{TagOf(hash), static_cast<std::uint32_t>(members_.size() - 1)};
    return duplicate;
}

void NameIndex::Remove(const ConfigEntry* entry)
{
    const std::size_t at = SlotOf(entry);
    if (at == kNoSlot)
        return;
    const std::uint32_t member = slots_[at].member;
    EraseSlot(at);
    // The last member takes the freed number.
    const auto last = static_cast<std::uint32_t>(members_.size() - 1);
    if (member != last) {
        slots_[SlotOf(members_[last])].member = member;
        members_[member] = members_[last];
    }
    members_.pop_back();
}

bool NameIndex::HasOther(std::string_view name, const ConfigEntry* except) const
{
    if (slots_.empty())
        return false;
    std::size_t emptySlot = 0;
    return Probe(HashOf(name), name, except, emptySlot);
}

void NameIndex::Reserve(std::size_t count)
{
    std::size_t slotCount = slots_.empty() ? 64 : slots_.size();
    while (slotCount < count * 2)
        slotCount *= 2;
    if (slotCount > slots_.size())
        Grow(slotCount);
    members_.reserve(count);
}

std::size_t NameIndex::SlotOf(const ConfigEntry* entry) const
{
    if (slots_.empty())
        return kNoSlot;
    const auto holds = [&](std::size_t at) {
        return slots_[at].member != kEmpty && members_[slots_[at].member] == entry;
    };
    // An entry's name never changes after it was made, so its slot lies on its name's probe run.
    for (std::size_t at = HashOf(entry->GetName()) & (slots_.size() - 1); slots_[at].member != kEmpty; at = Next(at))
        if (holds(at))
            return at;
    return kNoSlot;
}

bool NameIndex::Probe(std::size_t hash, std::string_view name, const ConfigEntry* except, std::size_t& emptySlot) const
{
    const std::uint32_t tag = TagOf(hash);
    bool found = false;
    std::size_t at = hash & (slots_.size() - 1);
    for (; slots_[at].member != kEmpty; at = Next(at)) {
        if (found || slots_[at].tag != tag)
            continue;
        const ConfigEntry* other = members_[slots_[at].member];
        if (other != except && other->GetName() == name)
            found = true;
    }
    emptySlot = at;
    return found;
}

void NameIndex::Grow(std::size_t slotCount)
{
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(slotCount, Slot{});
    for (const Slot& slot : old) {
        if (slot.member == kEmpty)
            continue;
        std::size_t at = HashOf(members_[slot.member]->GetName()) & (slotCount - 1);
        while (slots_[at].member != kEmpty)
            at = Next(at);
        slots_[at] = slot;
    }
}

// Backward-shift deletion: later slots of the same probe run move up, so no search stops
// early at the gap.
void NameIndex::EraseSlot(std::size_t at)
{
    std::size_t gap = at;
    for (std::size_t next = Next(gap); slots_[next].member != kEmpty; next = Next(next)) {
        const std::size_t home = HashOf(members_[slots_[next].member]->GetName()) & (slots_.size() - 1);
        // The slot may fill the gap when its home does not lie cyclically in (gap, next].
        const bool homeAfterGap = gap <= next ? (home > gap && home <= next) : (home > gap || home <= next);
        if (!homeAfterGap) {
            slots_[gap] = slots_[next];
            gap = next;
        }
    }
    slots_[gap] = Slot{};
}

} // namespace vl::collections
