/*
 * Keeps what the program gives up at its end in one holder, made on first use and never destroyed:
 * the entries released from picture lists, and rescans whose workers are left running. A mutex
 * guards both vectors, so nothing is freed or waited for.
 */
#include "collections/process_end.h"

#include <mutex>
#include <utility>
#include <vector>

namespace {

struct LeftBehind
{
    std::mutex mutex;
    std::vector<std::vector<ConfigEntry*>> entries;
    std::vector<std::unique_ptr<ListRescan>> rescans;
};

// Made at the first use and never destroyed.
LeftBehind& Left()
{
    static auto* left = new LeftBehind;
    return *left;
}

} // namespace

void LeaveToProcessEnd(ZkConfigEntryManager& list)
{
    std::vector<ConfigEntry*> entries = list.ReleaseEntries();
    // An empty release adds no vector to keep.
    if (entries.empty())
        return;
    std::lock_guard lock(Left().mutex);
    Left().entries.push_back(std::move(entries));
}

void LeaveToProcessEnd(std::unique_ptr<ListRescan> rescan)
{
    if (!rescan)
        return;
    rescan->LeaveToProcessEnd();
    std::lock_guard lock(Left().mutex);
    Left().rescans.push_back(std::move(rescan));
}
