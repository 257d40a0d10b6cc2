// The non-repeating image choice: the pictures handed out during a screen build, by list and
// index, so that a screen repeats a picture only when its list has no other, and so that a thrown
// away layout attempt gives its pictures back to the passes of their lists' random orders.
#pragma once

#include "collections/config_manager.h"

#include <cstdint>
#include <functional>
#include <vector>

class ImagesInUse
{
public:
    struct Pair
    {
        ZkConfigEntryManager* list = nullptr;
        int index = -1; // -1: a picture not taken from a bag
        std::uint64_t listGeneration = 0;
        std::uint32_t pass = 0; // of the list's random order it was taken from
    };

    // The picture to show next from the list: the first one taken from its bag that is not in
    // use, else the last one taken (a repeat); index -1 for an empty list. The pictures in use
    // that were taken on the way go back to their pass, not as the next.
    BagPick NextNonRepeatingPick(ZkConfigEntryManager& list) const;
    int NextNonRepeatingIndex(ZkConfigEntryManager& list) const { return NextNonRepeatingPick(list).index; }

    bool IsImageInUse(const ZkConfigEntryManager* list, int index) const;
    void AddImageInUse(ZkConfigEntryManager* list, BagPick pick);
    // Gives a picture taken and not shown back to its pass.
    static void PutBackImage(ZkConfigEntryManager* list, BagPick pick);
    // Gives every pair back in order, then empties the list.
    void ReturnImagesInUse();
    void ClearImagesInUse() { pairs_.clear(); }
    // Drops the pairs whose list is gone (isLive false: never touched) or was rebuilt since.
    void DropStale(const std::function<bool(const Pair&)>& isLive);
    // The list's entries changed under the pairs taken from it before (at `generationBefore`):
    // they follow their pictures to the new indices, and those whose pictures are gone leave.
    void FollowMapping(const ZkConfigEntryManager* list, std::uint64_t generationBefore, const EntryMapping& mapping);

    const std::vector<Pair>& Pairs() const { return pairs_; }

private:
    std::vector<Pair> pairs_;
};
