#include "platform/folder_watcher.h"

#include "platform/qt_strings.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Never IN_ACCESS, IN_OPEN or IN_MODIFY: reading a picture is no change, and one save gives many
// IN_MODIFY where IN_CLOSE_WRITE gives one.
constexpr uint32_t kWatchMask = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool IsFolder(const std::string& path, unsigned char type)
{
    if (type == DT_DIR)
        return true;
    if (type != DT_LNK && type != DT_UNKNOWN)
        return false;
    // A link counts as what it points at, as in the scans of the image lists.
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

TDirectoryChangeRecord Changed(const std::string& path, TDirectoryChangeType type)
{
    return {vl::ToQString(path), type, false};
}

TDirectoryChangeRecord Lost()
{
    return {QString(), ctNone, true};
}

} // namespace

FolderWatcher::FolderWatcher() = default;

FolderWatcher::~FolderWatcher()
{
    Stop();
}

void FolderWatcher::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    if (!enabled) {
        QTimer::singleShot(0, this, &FolderWatcher::ReleaseIfDisabled);
        return;
    }
    if (fd_ < 0 || stale_) {
        Stop();
        Start();
    }
}

void FolderWatcher::SetDirectories(const QString& lines)
{
    if (lines == directories_)
        return;
    directories_ = lines;
    FollowNewSettings();
}

void FolderWatcher::SetWatchSubTree(bool watchSubTree)
{
    if (watchSubTree == watchSubTree_)
        return;
    watchSubTree_ = watchSubTree;
    FollowNewSettings();
}

void FolderWatcher::FollowNewSettings()
{
    stale_ = true;
    if (enabled_)
        SetEnabled(true);
}

void FolderWatcher::ReleaseIfDisabled()
{
    if (!enabled_)
        Stop();
}

void FolderWatcher::Start()
{
    stale_ = false;
    full_ = false;
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, &FolderWatcher::OnReadable);
    std::vector<TDirectoryChangeRecord> none;
    for (QString line : directories_.split('\n', Qt::SkipEmptyParts)) {
        // Relative and network paths are not searched by the scans either.
        if (!line.startsWith('/') || line.startsWith("//"))
            continue;
        while (line.size() > 1 && line.endsWith('/'))
            line.chop(1);
        AddTree(vl::ToStdString(line), false, none);
    }
}

void FolderWatcher::Stop()
{
    notifier_.reset();
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    pathOf_.clear();
    watchOf_.clear();
}

bool FolderWatcher::AddFolder(const std::string& folder)
{
    if (full_)
        return false;
    const int wd = inotify_add_watch(fd_, folder.c_str(), kWatchMask);
    if (wd < 0) {
        // The per-user watch limit: keep what fits.
        if (errno == ENOSPC)
            full_ = true;
        return false;
    }
    // The same folder again (a link back up the tree, or two list entries): already covered.
    if (!pathOf_.emplace(wd, folder).second)
        return false;
    watchOf_[folder] = wd;
    return true;
}

void FolderWatcher::AddTree(const std::string& root, bool report, std::vector<TDirectoryChangeRecord>& reports)
{
    std::vector<std::string> pending{root};
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        if (!AddFolder(folder))
            continue;
        if (!watchSubTree_ && !report)
            continue;
        DIR* dir = opendir(folder.c_str());
        if (dir == nullptr)
            continue;
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string path = folder + "/" + name;
            if (report)
                reports.push_back(Changed(path, ctCreate));
            if (watchSubTree_ && IsFolder(path, entry->d_type))
                pending.push_back(path);
        }
        closedir(dir);
    }
}

void FolderWatcher::ForgetWatch(int wd)
{
    const auto found = pathOf_.find(wd);
    if (found == pathOf_.end())
        return;
    const auto back = watchOf_.find(found->second);
    if (back != watchOf_.end() && back->second == wd)
        watchOf_.erase(back);
    pathOf_.erase(found);
}

void FolderWatcher::ForgetTree(const std::string& folder)
{
    const std::string below = folder + "/";
    std::vector<int> gone;
    for (const auto& [wd, path] : pathOf_) {
        if (path == folder || path.compare(0, below.size(), below) == 0)
            gone.push_back(wd);
    }
    for (int wd : gone) {
        inotify_rm_watch(fd_, wd);
        ForgetWatch(wd);
    }
}

void FolderWatcher::OnReadable()
{
    std::vector<TDirectoryChangeRecord> reports;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = read(fd_, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                reports.push_back(Lost());
                continue;
            }
            const auto found = pathOf_.find(event->wd);
            if (found == pathOf_.end())
                continue; // a watch already forgotten
            const std::string base = found->second;
            if (event->mask & IN_IGNORED) {
                ForgetWatch(event->wd);
                continue;
            }
            if (event->mask & (IN_MOVE_SELF | IN_UNMOUNT)) {
                // The folder is elsewhere now (or gone with its file system): what it held left the list.
                ForgetTree(base);
                reports.push_back(Lost());
                continue;
            }
            if (event->mask & IN_DELETE_SELF)
                continue; // its files were reported one by one; IN_IGNORED follows
            const std::string path = event->len > 0 && event->name[0] != '\0' ? base + "/" + event->name : base;
            const bool isFolder = event->mask & IN_ISDIR;
            if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
                reports.push_back(Changed(path, ctCreate));
                if (isFolder && watchSubTree_)
                    AddTree(path, true, reports);
            } else if (event->mask & IN_MOVED_FROM) {
                if (isFolder) {
                    // A folder moved out takes files along that were never reported one by one.
                    ForgetTree(path);
                    reports.push_back(Lost());
                } else {
                    reports.push_back(Changed(path, ctRemove));
                }
            } else if (event->mask & IN_DELETE) {
                if (isFolder)
                    ForgetTree(path);
                reports.push_back(Changed(path, ctRemove));
            } else if (event->mask & IN_CLOSE_WRITE) {
                reports.push_back(Changed(path, ctLastModificationTime));
            } else if (event->mask & IN_ATTRIB) {
                reports.push_back(Changed(path, ctAttributes));
            }
        }
    }
    // While disabled the watches are still kept in step with the folders, but nothing is told.
    if (!enabled_ || !onChange_)
        return;
    for (const TDirectoryChangeRecord& report : reports)
        onChange_(report);
}
