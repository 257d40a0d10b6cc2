// The quote books read on a thread of their own, for a book folder list and the names of the
// disabled books, exactly as ZkBookManager::RescanBooks reads them: start-up reads them beside its
// other work and hands them to its book manager when that manager gets the same settings. Qt-free.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "collections/background_job.h"
#include "collections/book_manager.h"

class BookRescan
{
public:
    // `books` is the manager the books are for, as it stands now (its generation is kept).
    BookRescan(const ZkBookManager& books, std::string rootFolder, std::string folderList,
               std::vector<std::string> disabledNames);
    ~BookRescan(); // stops an unfinished read and waits for the worker
    BookRescan(const BookRescan&) = delete;
    BookRescan& operator=(const BookRescan&) = delete;

    bool Done() const { return job_->Done(); }
    void Wait() { job_->Wait(); }
    // Whether the books were read for `books` as it stands, with this folder list: the same
    // manager, not rescanned since, with the same root folder and disabled names, and a folder
    // list that the manager takes as the same ("\Books" and "/Books" alike).
    bool Fits(const ZkBookManager& books, const std::string& folderList) const;
    // Once done and when they fit: the books go to `books` as if it had set this folder list and
    // run RescanBooks itself; false otherwise.
    bool TakeInto(ZkBookManager& books, const std::string& folderList);
    // The worker's time for reading the books.
    std::chrono::nanoseconds ReadTime() const { return readTime_; }

private:
    std::uint64_t generation_;
    std::string rootFolder_;
    std::string folderList_;
    std::vector<std::string> disabledNames_;
    ZkBookManager scanned_;
    std::chrono::nanoseconds readTime_{0};
    bool complete_ = false;
    std::unique_ptr<BackgroundJob> job_; // last: it goes first, while the books still stand
};
