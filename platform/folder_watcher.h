// The folder watcher: reports changes of the files in a list of folders (and their subfolders)
// on the main thread, over inotify. Reads and opens are never reported: the show itself opens
// pictures all the time. The walks of the folder trees and the reading of the events run on a
// thread of the watcher's own, so that a large tree never holds up the show.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class MainThreadInvoker;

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
    // Changes were lost (the kernel's queue overflowed, a folder left the watched tree or came back
    // to it, or folders left out at the watch limit could be watched at last): anything in the
    // folders may have changed.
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

    // Enabling starts the walk of the folders on the watcher's thread. Disabling stops the reports
    // at once; the watches go once control returns to the event loop, so that disabling and
    // enabling again with the same folders (as every apply of the options does) does not walk the
    // trees again.
    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }
    // One folder per line. Folders that are not absolute, or do not fit the system's watch limit,
    // are not watched, and nothing is reported about them; folders left out at the limit are
    // watched once watches are free again. A listed folder that does not exist, or goes away, is
    // waited for: its arrival is reported as lost changes.
    void SetDirectories(const QString& lines);
    QString Directories() const { return directories_; }
    void SetWatchSubTree(bool watchSubTree);
    void SetOnChangeDirectory(ChangeHandler handler) { onChange_ = std::move(handler); }

    // How many folders are watched now.
    int WatchedFolderCount() const;
    // The folders have been walked: every change from now on is reported.
    bool Ready() const;

private:
    class Watches;

    void Start();
    void Stop();
    void ReleaseIfDisabled();
    // The watches no longer match the folder list: set them up again now if enabled, else at the
    // next enabling.
    void FollowNewSettings();
    void Deliver(unsigned setUp, const std::vector<TDirectoryChangeRecord>& reports);

    QString directories_;
    bool enabled_ = false;
    bool watchSubTree_ = true;
    bool stale_ = false;  // the watches do not follow the folder list any more
    unsigned setUps_ = 0; // reports of an earlier set-up still on their way are dropped
    QTimer release_;      // lets the watches go once control is back in the event loop
    std::unique_ptr<MainThreadInvoker> invoker_;
    std::unique_ptr<Watches> watches_;
    ChangeHandler onChange_;
};
