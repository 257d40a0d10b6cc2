// The non-repeating image choice: the pictures handed out during a screen build, by list and
// index, so that a screen repeats a picture only when its list has no other, and so that a thrown
// away layout attempt gives its pictures back to their lists' shuffle bags.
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
    };

    // The index of the picture to show next from the list: the first popped index not in use,
    // else the last popped (a repeat); -1 for an empty list.
    int NextNonRepeatingIndex(ZkConfigEntryManager& list) const;

    bool IsImageInUse(const ZkConfigEntryManager* list, int index) const;
    void AddImageInUse(ZkConfigEntryManager* list, int index);
    static void PutBackImage(ZkConfigEntryManager* list, int index);
    // Gives every pair back in order, then empties the list.
    void ReturnImagesInUse();
    void ClearImagesInUse() { pairs_.clear(); }
    // Drops the pairs whose list is gone (isLive false: never touched) or was rebuilt since.
    void DropStale(const std::function<bool(const Pair&)>& isLive);

    const std::vector<Pair>& Pairs() const { return pairs_; }

private:
    std::vector<Pair> pairs_;
};
