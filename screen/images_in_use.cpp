#include "screen/images_in_use.h"

#include <algorithm>

int ImagesInUse::NextNonRepeatingIndex(ZkConfigEntryManager& list) const
{
    const int count = static_cast<int>(list.entries.size());
    int last = -1;
    for (int k = 0; k < count; ++k) {
        last = list.PopShuffledIndex(true);
        if (last == -1 || !IsImageInUse(&list, last))
            return last;
    }
    return last;
}

bool ImagesInUse::IsImageInUse(const ZkConfigEntryManager* list, int index) const
{
    return std::any_of(pairs_.begin(), pairs_.end(),
                       [&](const Pair& pair) { return pair.list == list && pair.index == index; });
}

void ImagesInUse::AddImageInUse(ZkConfigEntryManager* list, int index)
{
    pairs_.push_back({list, index, list != nullptr ? list->Generation() : 0});
}

void ImagesInUse::PutBackImage(ZkConfigEntryManager* list, int index)
{
    if (list != nullptr)
        list->PutBackShuffledIndex(index);
}

void ImagesInUse::ReturnImagesInUse()
{
    for (const Pair& pair : pairs_)
        PutBackImage(pair.list, pair.index);
    pairs_.clear();
}

void ImagesInUse::DropStale(const std::function<bool(const Pair&)>& isLive)
{
    std::erase_if(pairs_,
                  [&](const Pair& pair) { return !isLive(pair) || pair.list->Generation() != pair.listGeneration; });
}
