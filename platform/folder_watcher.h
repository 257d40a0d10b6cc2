// The folder watcher: reports changes of the files in a list of folders (and their subfolders)
// on the main thread, over inotify. Reads and opens are never reported: the show itself opens
// pictures all the time.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QSocketNotifier;

// The change kinds of a report. inotify gives ctCreate, ctRemove, ctLastModificationTime (a file
// written and closed) and ctAttributes; the others are never reported here.
enum TDirectoryChangeType {
    ctNone,
    ctAttributes,
    ctSize,
    ctCreationTime,
    ctLastModificationTime,
    ctLastAccessTime,
    ctLastTime,
    ctCreate,
    ctRemove
};

struct TDirectoryChangeRecord
{
    QString fileName; // full path of the changed file or folder; empty when changesLost
    TDirectoryChangeType changeType = ctNone;
    // Changes were lost (the kernel's queue overflowed, or a folder left the watched tree and its
    // contents are unknown): anything in the folders may have changed.
    bool changesLost = false;
};

class FolderWatcher : public QObject
{
public:
    using ChangeHandler = std::function<void(const TDirectoryChangeRecord&)>;

    FolderWatcher(); // on the thread that is to receive the reports
    ~FolderWatcher() override;
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Enabling watches the folders at once. Disabling stops the reports at once; the watches go
    // once control returns to the event loop, so that disabling and enabling again with the same
    // folders (as every apply of the options does) does not walk the trees again.
    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }
    // One folder per line. Folders that do not exist, are not absolute, or do not fit the
    // system's watch limit are not watched; nothing is reported about them.
    void SetDirectories(const QString& lines);
    QString Directories() const { return directories_; }
    void SetWatchSubTree(bool watchSubTree);
    void SetOnChangeDirectory(ChangeHandler handler) { onChange_ = std::move(handler); }

    // How many folders are watched now.
    int WatchedFolderCount() const { return int(pathOf_.size()); }

private:
    void Start();
    void Stop();
    void ReleaseIfDisabled();
    // The watches no longer match the folder list: set them up again now if enabled, else at the
    // next enabling.
    void FollowNewSettings();
    // Watches a folder (and, with subfolders, its tree). With report set, the files already in it
    // are reported as created: they may have arrived before the watch did.
    void AddTree(const std::string& folder, bool report, std::vector<TDirectoryChangeRecord>& reports);
    bool AddFolder(const std::string& folder);
    void ForgetTree(const std::string& folder);
    void ForgetWatch(int wd);
    void OnReadable();

    QString directories_;
    bool enabled_ = false;
    bool watchSubTree_ = true;
    bool stale_ = false; // the watches do not follow the folder list any more
    bool full_ = false;  // the system's watch limit was reached during this set-up
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unordered_map<int, std::string> pathOf_;
    std::unordered_map<std::string, int> watchOf_;
    ChangeHandler onChange_;
};
