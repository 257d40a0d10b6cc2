/*
 * Reads the quote books on a BackgroundJob into a private manager, scanned_, set up with the given
 * root folder, folder list and disabled names. TakeInto hands the result to the real manager only
 * when Fits still holds, the read was not stopped, and the books were not taken before.
 */
#include "collections/book_rescan.h"

#include <algorithm>
#include <utility>

BookRescan::BookRescan(const ZkBookManager& books, std::string rootFolder, std::string folderList,
                       std::vector<std::string> disabledNames)
    : generation_(books.Generation()), rootFolder_(std::move(rootFolder)),
      folderList_(ZkBookManager::NormalizedFolderList(folderList))
{
    // Each name once, as the manager keeps them.
    for (std::string& name : disabledNames)
        if (std::find(disabledNames_.begin(), disabledNames_.end(), name) == disabledNames_.end())
            disabledNames_.push_back(std::move(name));
    job_ = std::make_unique<BackgroundJob>([this](const std::atomic<bool>& stop) {
        const auto started = std::chrono::steady_clock::now();
        scanned_.rootFolder = rootFolder_;
        scanned_.SetFolders(folderList_);
        for (const std::string& name : disabledNames_)
            scanned_.AddDisabledName(name);
        scanned_.SetStopFlag(&stop);
        scanned_.RescanBooks();
        scanned_.SetStopFlag(nullptr);
        readTime_ = std::chrono::steady_clock::now() - started;
        // A read ended by the stop flag is incomplete, and TakeInto then refuses it.
        complete_ = !stop;
    });
}

BookRescan::~BookRescan()
{
    // Stops and waits for the worker before the members its work writes are destroyed.
    job_.reset();
}

bool BookRescan::Fits(const ZkBookManager& books, const std::string& folderList) const
{
    return books.Generation() == generation_ && books.rootFolder == rootFolder_ &&
           ZkBookManager::NormalizedFolderList(folderList) == folderList_ && books.disabledNames == disabledNames_;
}

bool BookRescan::TakeInto(ZkBookManager& books, const std::string& folderList)
{
    if (!Fits(books, folderList))
        return false;
    // The wait comes before complete_ and scanned_ are read, since the worker writes both.
    job_->Wait();
    if (!complete_)
        return false;
    books.SetFolders(folderList);
    books.TakeRescanFrom(scanned_);
    generation_ = 0; // taken once
    return true;
}
