#include "collections/list_rescan.h"

#include "platform/processors.h"
#include "utility/zk_random.h"

ListRescan::~ListRescan()
{
    job_.reset();
}

std::size_t ListRescan::AddChanges(const ZkConfigEntryManager& list, std::vector<std::string> paths, Finish finish)
{
    const std::size_t added = Add(list, std::move(finish));
    Item& item = items_[added];
    item.changes = true;
    item.places = std::move(paths);
    // The owner's last walk met folder links: the changes are left for a whole rescan.
    if (list.FollowedFolderLink())
        item.places.clear();
    return added;
}

std::size_t ListRescan::Add(const ZkConfigEntryManager& list, Finish finish)
{
    Item item;
    item.generation = list.Generation();
    item.scanned = std::make_unique<ZkConfigEntryManager>();
    ZkConfigEntryManager& scanned = *item.scanned;
    scanned.fileMask = list.fileMask;
    scanned.folders = list.folders;
    scanned.ignorePatterns = list.ignorePatterns;
    scanned.requiredSubstring = list.requiredSubstring;
    scanned.foldersOnly = list.foldersOnly;
    scanned.recurse = list.recurse;
    scanned.markDuplicates = list.markDuplicates;
    scanned.keepFileTimes = list.keepFileTimes;
    scanned.folderScriptName = list.folderScriptName;
    item.finish = std::move(finish);
    if (auto keys = list.Keys(); keys && keys->size() == list.entries.size())
        item.keysBefore = std::move(keys);
    // From the program's generator, which only this thread may draw from.
    item.seed = std::uint32_t(ZK_UniformBelow(32768)) << 15 | std::uint32_t(ZK_UniformBelow(32768));
    items_.push_back(std::move(item));
    return items_.size() - 1;
}

void ListRescan::Start(bool yieldToShow)
{
    if (job_)
        return;
    job_ = std::make_unique<BackgroundJob>(
        [this, yieldToShow](const std::atomic<bool>& stop) {
            if (yieldToShow)
                vl::YieldProcessorsToOtherThreads(); // the folder readers it starts too
            const auto started = std::chrono::steady_clock::now();
            for (Item& item : items_) {
                item.scanned->SetStopFlag(&stop);
                if (item.changes) {
                    if (!item.places.empty() && item.scanned->ScanChangedPaths(item.places)) {
                        item.scanned->SetStopFlag(nullptr);
                        item.keysBefore.reset(); // the take changes the owner's keys, unshared
                        continue;
                    }
                    if (stop)
                        return;
                    item.changes = false; // the paths cannot tell: the list is scanned whole
                }
                item.scanned->Rescan(true);
                item.scanned->SetStopFlag(nullptr);
                if (stop)
                    return;
                if (item.finish)
                    item.finish(*item.scanned);
                // Room for the pictures that changes will add, so that they do not move the list.
                std::vector<ConfigEntry*>& found = item.scanned->entries;
                found.reserve(found.size() + found.size() / 16 + 16);
                item.scanned->MakeKeys();
                item.scanned->PrepareNextPass(item.seed);
                if (item.keysBefore) {
                    item.mapping = MapEntries(*item.keysBefore, *item.scanned->Keys());
                    item.mapped = true;
                }
            }
            scanTime_ = std::chrono::steady_clock::now() - started;
            complete_ = true;
        },
        [this] {
            // The lists go whole, here: what the worker allocated for them (entries, folder
            // texts, the walk's bookkeeping) is freed by the thread whose heap holds it, and no
            // heap is trimmed later on the owner's thread.
            for (Item& item : items_) {
                item.scanned.reset();
                item.keysBefore.reset();
                item.mapping = EntryMapping();
            }
        });
}

bool ListRescan::Done() const
{
    return job_ && job_->Done();
}

void ListRescan::Wait()
{
    if (job_)
        job_->Wait();
}

bool ListRescan::Usable() const
{
    return job_ && job_->Done() && complete_;
}

bool ListRescan::Fits(std::size_t item, const ZkConfigEntryManager& list) const
{
    return item < items_.size() && items_[item].scanned && items_[item].generation == list.Generation() &&
           items_[item].scanned->SameScanSettings(list);
}

bool ListRescan::TakeInto(std::size_t item, ZkConfigEntryManager& list)
{
    if (!Usable() || !Fits(item, list))
        return false;
    Item& taken = items_[item];
    if (taken.changes) {
        taken.mapping = list.ApplyChangedPaths(taken.places, *taken.scanned);
        taken.mapped = true;
        taken.generation = 0;
        return true;
    }
    std::vector<int> bag = std::move(list.shuffleBag);
    list.SwapEntries(*taken.scanned);
    if (taken.mapped)
        list.CarryShuffleBag(std::move(bag), taken.mapping);
    // Taken once: the generation it was scanned for is gone.
    taken.generation = 0;
    return true;
}

const EntryMapping* ListRescan::Mapping(std::size_t item) const
{
    return item < items_.size() && items_[item].mapped && items_[item].generation == 0 ? &items_[item].mapping
                                                                                       : nullptr;
}

void ListRescan::Release()
{
    if (job_)
        job_->Release();
}

void ListRescan::Stop()
{
    if (job_)
        job_->Stop();
}

void ListRescan::LeaveToProcessEnd()
{
    if (job_)
        job_->LeaveToProcessEnd();
}

bool ListRescan::Ended() const
{
    return !job_ || job_->Ended();
}
