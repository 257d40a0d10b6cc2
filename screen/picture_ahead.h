// Decoding ahead: as soon as an image cell has its file, a worker thread reads the picture's
// header and decodes it at the scale that covers the cell, so that the reveal, which loads the
// cells one after another, finds the pixels ready. The worker draws no random numbers and touches
// no widget; the cell decides at its reveal whether the decoded picture covers what it shows.
#pragma once

#include "screen/picture_source.h"

#include <QSize>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

// What a worker made of one file: the header's size (empty when unreadable) and the picture.
struct PictureAheadResult
{
    QSize fullSize;
    DecodedPicture decoded;
    double scale = 0; // decoded pixels per full-size pixel at least
};

class PictureAhead
{
public:
    // Queues the decode of `path` for a view of `viewSize` pixels (still pictures only).
    static std::shared_ptr<PictureAhead> Start(const std::string& path, QSize viewSize);

    // The worker's result once it is done; a decode not yet begun is done here instead.
    const PictureAheadResult& Wait();
    // The cell no longer needs it: a queued decode is skipped.
    void Cancel() { cancelled_ = true; }

    const std::string& Path() const { return path_; }

private:
    PictureAhead(std::string path, QSize viewSize) : path_(std::move(path)), viewSize_(viewSize) {}
    // Runs the decode once, on whichever thread claims it first.
    void Run();

    std::string path_;
    QSize viewSize_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> claimed_{false};
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    PictureAheadResult result_;
};
