// Image lists rescanned on a thread of their own. A list's scan settings are copied when it is
// added; its new entries gather in a list of the rescan's own and reach the owner's list whole,
// when the owner takes them, so that nobody ever sees a list half scanned. The worker also works
// out which new entry each old one became, so that a take lets the list's pass of pictures go on
// instead of starting over. A list may instead be rescanned only where a folder watch saw changes:
// the take then changes just the entries there. The old entries that a take swaps or takes out
// are freed on the worker once the owner releases the rescan. Qt-free.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "collections/background_job.h"
#include "collections/config_manager.h"

class ListRescan
{
public:
    // Runs on the worker after a list's scan (the default image list is sorted there).
    using Finish = std::function<void(ZkConfigEntryManager&)>;

    ListRescan() = default;
    ~ListRescan(); // stops an unfinished scan and waits for the worker
    ListRescan(const ListRescan&) = delete;
    ListRescan& operator=(const ListRescan&) = delete;

    // Adds a list to scan (before Start) as it is set up now; returns its item number.
    std::size_t Add(const ZkConfigEntryManager& list, Finish finish = {});
    // Adds a list kept in full-path order (by `finish`) to rescan only at the changed paths (files,
    // or folders with everything below them); returns its item number. Where the paths cannot
    // tell what a whole rescan would find (a listed folder itself changed, or folder links), the
    // list is rescanned whole.
    std::size_t AddChanges(const ZkConfigEntryManager& list, std::vector<std::string> paths, Finish finish);
    // yieldToShow: nobody waits for the lists, so the scan gives way to the show when processors
    // are short.
    void Start(bool yieldToShow = false);
    bool Started() const { return job_ != nullptr; }
    bool Done() const;
    void Wait();
    std::size_t Count() const { return items_.size(); }

    // Whether item `item` was scanned for `list` as it stands: the same list, neither cleared nor
    // rescanned since it was added, with the same scan settings.
    bool Fits(std::size_t item, const ZkConfigEntryManager& list) const;
    // Once the rescan is done: when the item fits the list, its new entries take the place of the
    // list's, with a new generation as after a rescan. The pictures of the list's pass still to
    // come stay to come, and new ones join them (when the list had keys when it was added: the
    // worker made them for the lists it scanned). The order of the next pass comes made. An item
    // of changes changes the list's entries at its paths only.
    bool TakeInto(std::size_t item, ZkConfigEntryManager& list);
    // After a take: how the list's indices moved (for the pictures that were handed out); null
    // when its pass could not go on.
    const EntryMapping* Mapping(std::size_t item) const;
    // Nothing more is taken: what is left here (the entries swapped out) is freed on the worker,
    // which owns the heap the rescan's lists were made on.
    void Release();
    // Given up without a wait: the scan stops at its next folder and the worker frees what it found.
    void Stop();
    // The worker has finished, freeing included: the rescan goes without a wait.
    bool Ended() const;
    // Given up for good: the worker is left to the end of the process, which does not wait for
    // it. The rescan must then live as long as the process.
    void LeaveToProcessEnd();
    // The worker's time for the scans.
    std::chrono::nanoseconds ScanTime() const { return scanTime_; }

private:
    struct Item
    {
        std::uint64_t generation = 0;                  // of the owner's list when it was added
        std::unique_ptr<ZkConfigEntryManager> scanned; // its settings, then its new entries
        Finish finish;
        std::uint32_t seed = 0;                      // of the new entries' next pass
        std::shared_ptr<const EntryKeys> keysBefore; // of the owner's entries when it was added
        EntryMapping mapping;                        // from those onto the new entries
        bool mapped = false;
        // An item of changes (until its paths turn out not to tell, and the list is scanned whole):
        // the changed paths, which become the places once scanned.
        bool changes = false;
        std::vector<std::string> places;
    };

    bool Usable() const;

    std::vector<Item> items_;
    std::chrono::nanoseconds scanTime_{0};
    bool complete_ = false;              // every list was scanned to its end
    std::unique_ptr<BackgroundJob> job_; // last: it goes first, while the items still stand
};
