/*
 * Records which list entry each shown picture came from, with the list's generation and the bag
 * pass it was drawn in. NextNonRepeatingPick draws from a list's bag and skips pictures already
 * recorded. DropStale and FollowMapping keep the records in step after a list is rebuilt or its
 * entries move.
 */
#include "screen/images_in_use.h"

#include <algorithm>

BagPick ImagesInUse::NextNonRepeatingPick(ZkConfigEntryManager& list) const
{
    const int count = static_cast<int>(list.entries.size());
    BagPick pick;
    // Given back once the choice is made, so that none of them is taken twice on the way.
    std::vector<BagPick> inUse;
    for (int k = 0; k < count; ++k) {
        pick = list.TakeNext();
        // Stops on an empty bag, on a picture not in use, or on the last draw. With count 3 and
        // the first two in use, the third is returned even if it is in use too.
        if (pick.index == -1 || !IsImageInUse(&list, pick.index) || k == count - 1)
            break;
        inUse.push_back(pick);
    }
    for (const BagPick& skipped : inUse)
        list.GiveBack(skipped, true);
    return pick;
}

bool ImagesInUse::IsImageInUse(const ZkConfigEntryManager* list, int index) const
{
    return std::any_of(pairs_.begin(), pairs_.end(),
                       [&](const Pair& pair) { return pair.list == list && pair.index == index; });
}

void ImagesInUse::AddImageInUse(ZkConfigEntryManager* list, BagPick pick)
{
    // The generation is kept so DropStale can tell a rebuilt list.
    pairs_.push_back({list, pick.index, list != nullptr ? list->Generation() : 0, pick.pass});
}

void ImagesInUse::PutBackImage(ZkConfigEntryManager* list, BagPick pick)
{
    if (list != nullptr)
        list->GiveBack(pick);
}

void ImagesInUse::ReturnImagesInUse()
{
    for (const Pair& pair : pairs_)
        PutBackImage(pair.list, {pair.index, pair.pass});
    pairs_.clear();
}

void ImagesInUse::DropStale(const std::function<bool(const Pair&)>& isLive)
{
    std::erase_if(pairs_,
                  [&](const Pair& pair) { return !isLive(pair) || pair.list->Generation() != pair.listGeneration; });
}

void ImagesInUse::FollowMapping(const ZkConfigEntryManager* list, std::uint64_t generationBefore,
                                const EntryMapping& mapping)
{
    std::erase_if(pairs_, [&](Pair& pair) {
        if (pair.list != list || pair.listGeneration != generationBefore)
            return false;
        // Pairs with index -1 also take the new generation, so later mappings still match them.
        pair.listGeneration = list->Generation();
        if (pair.index == -1)
            return false;
        pair.index = mapping.NewIndexOf(pair.index);
        // A picture whose entry was removed maps to -1, and its pair is erased.
        return pair.index == -1;
    });
}
