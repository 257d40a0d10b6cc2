#include "platform/folder_watcher.h"

#include "platform/main_thread_invoker.h"
#include "platform/qt_strings.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <poll.h>
#include <set>
#include <string>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace {

// Never IN_ACCESS, IN_OPEN or IN_MODIFY: reading a picture is no change, and one save gives many
// IN_MODIFY where IN_CLOSE_WRITE gives one.
constexpr uint32_t kWatchMask = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// How often listed folders that are missing, and folders left out at the watch limit, are tried
// again.
constexpr std::chrono::milliseconds kRetryInterval(2000);

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// What the paths below a folder begin with.
std::string Below(const std::string& folder)
{
    return folder == "/" ? folder : folder + "/";
}

bool IsFolder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string RealPath(const std::string& path)
{
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return {};
    std::string resolved(real);
    std::free(real);
    return resolved;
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

// The inotify watches of one set-up and the thread that walks the folders and reads the events.
// Everything but the two counters is touched by that thread alone; reports go to the sink in the
// order the changes happened.
class FolderWatcher::Watches
{
public:
    using Sink = std::function<void(std::vector<TDirectoryChangeRecord>)>;

    Watches(std::vector<std::string> roots, bool watchSubTree, Sink sink)
        : roots_(std::move(roots)), watchSubTree_(watchSubTree), sink_(std::move(sink))
    {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (fd_ < 0 || wake_ < 0) {
            ready_ = true; // nothing can be watched
            return;
        }
        thread_ = std::thread([this] { Run(); });
    }

    ~Watches()
    {
        stopping_ = true;
        if (thread_.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
            thread_.join();
        }
        if (fd_ >= 0)
            close(fd_);
        if (wake_ >= 0)
            close(wake_);
    }

    Watches(const Watches&) = delete;
    Watches& operator=(const Watches&) = delete;

    int Count() const { return count_; }
    bool Ready() const { return ready_; }

private:
    enum class Added { Now, Already, Not };

    void Run()
    {
        FindListedFolders();
        for (const std::string& root : roots_) {
            if (stopping_)
                return;
            WatchListedFolder(root);
        }
        count_ = int(pathOf_.size());
        ready_ = true;
        using Clock = std::chrono::steady_clock;
        Clock::time_point nextRetry = Clock::now() + kRetryInterval;
        while (!stopping_) {
            const bool waiting = !missing_.empty() || !unwatched_.empty();
            if (!waiting)
                nextRetry = Clock::now() + kRetryInterval;
            const auto untilRetry = std::chrono::ceil<std::chrono::milliseconds>(nextRetry - Clock::now());
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
            if (poll(fds, 2, waiting ? int(std::max<int64_t>(0, untilRetry.count())) : -1) < 0 && errno != EINTR)
                return;
            if (stopping_)
                return;
            if (fds[0].revents & POLLIN)
                ReadEvents();
            // Folders left out at the limit get the watches that were freed; others may have been
            // freed by other programs, and missing folders may be back: both are looked at now
            // and then.
            if ((freed_ && !unwatched_.empty()) || (waiting && Clock::now() >= nextRetry)) {
                Retry();
                nextRetry = Clock::now() + kRetryInterval;
            }
            freed_ = false;
            count_ = int(pathOf_.size());
            Flush();
        }
    }

    void ReadEvents()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        while (!stopping_) {
            const ssize_t length = read(fd_, buffer, sizeof buffer);
            if (length < 0 && errno == EINTR)
                continue;
            if (length <= 0)
                return;
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += ssize_t(sizeof(inotify_event) + event->len);
                Handle(*event);
            }
            count_ = int(pathOf_.size());
            Flush();
        }
    }

    void Handle(const inotify_event& event)
    {
        if (event.mask & IN_Q_OVERFLOW) {
            reports_.push_back(Lost());
            return;
        }
        const auto found = pathOf_.find(event.wd);
        if (found == pathOf_.end())
            return; // a watch already forgotten
        const std::string base = found->second;
        if (event.mask & IN_IGNORED) {
            // The folder was deleted, or its file system went.
            ForgetTree(base, event.wd);
            return;
        }
        if (event.mask & (IN_MOVE_SELF | IN_UNMOUNT)) {
            // The folder is elsewhere now (or gone with its file system): what it held left the list.
            ForgetTree(base);
            reports_.push_back(Lost());
            return;
        }
        if (event.mask & IN_DELETE_SELF) {
            // Its files were reported one by one, and a subfolder by its parent; IN_IGNORED follows.
            if (IsListed(base))
                reports_.push_back(Changed(base, ctRemove));
            return;
        }
        const std::string path = event.len > 0 && event.name[0] != '\0' ? Below(base) + event.name : base;
        const bool isFolder = event.mask & IN_ISDIR;
        if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
            reports_.push_back(Changed(path, ctCreate));
            if (isFolder && watchSubTree_)
                AddTree(path, true);
        } else if (event.mask & IN_MOVED_FROM) {
            if (isFolder) {
                // A folder moved out takes files along that were never reported one by one.
                ForgetTree(path);
                reports_.push_back(Lost());
            } else {
                reports_.push_back(Changed(path, ctRemove));
            }
        } else if (event.mask & IN_DELETE) {
            if (isFolder)
                ForgetTree(path);
            reports_.push_back(Changed(path, ctRemove));
        } else if (event.mask & IN_CLOSE_WRITE) {
            reports_.push_back(Changed(path, ctLastModificationTime));
        } else if (event.mask & IN_ATTRIB) {
            reports_.push_back(Changed(path, ctAttributes));
        }
    }

    // Listed folders that are back, and folders left out at the limit, are watched now; whatever
    // happened in them meanwhile is unknown.
    void Retry()
    {
        bool gained = false;
        std::vector<std::string> back;
        for (const std::string& root : missing_) {
            if (IsFolder(root))
                back.push_back(root);
        }
        if (!back.empty())
            FindListedFolders();
        for (const std::string& root : back) {
            AddTree(root, false);
            if (watchOf_.count(root) != 0) {
                missing_.erase(root);
                gained = true;
            }
        }
        if (!unwatched_.empty()) {
            full_ = false;
            std::vector<std::string> left;
            left.swap(unwatched_);
            const std::size_t before = pathOf_.size();
            for (std::string& folder : left) {
                if (stopping_)
                    return;
                AddTree(std::move(folder), false);
            }
            gained = gained || pathOf_.size() > before;
        }
        if (gained)
            reports_.push_back(Lost());
    }

    void WatchListedFolder(const std::string& root)
    {
        if (!IsFolder(root)) {
            missing_.insert(root);
            return;
        }
        AddTree(root, false);
    }

    // Watches a folder (and, with subfolders, its tree). With report set, the files already in it
    // are reported as created: they may have arrived before the watch did.
    void AddTree(std::string root, bool report)
    {
        std::vector<std::string> pending;
        pending.push_back(std::move(root));
        while (!pending.empty() && !stopping_) {
            std::string folder = std::move(pending.back());
            pending.pop_back();
            if (AddFolder(folder) != Added::Now)
                continue;
            if (!watchSubTree_ && !report)
                continue;
            DIR* dir = opendir(folder.c_str());
            if (dir == nullptr)
                continue;
            const std::string below = Below(folder);
            while (const dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                std::string path = below + name;
                if (report)
                    reports_.push_back(Changed(path, ctCreate));
                if (watchSubTree_ && IsSubfolder(path, entry->d_type))
                    pending.push_back(std::move(path));
            }
            closedir(dir);
        }
    }

    Added AddFolder(std::string folder)
    {
        if (full_) {
            unwatched_.push_back(std::move(folder));
            return Added::Not;
        }
        const int wd = inotify_add_watch(fd_, folder.c_str(), kWatchMask);
        if (wd < 0) {
            // The per-user watch limit: keep what fits, and the rest for when watches are freed.
            if (errno == ENOSPC) {
                full_ = true;
                unwatched_.push_back(std::move(folder));
            }
            return Added::Not;
        }
        // The same folder again (a link back up the tree, or two list entries): already covered.
        if (!pathOf_.emplace(wd, folder).second)
            return Added::Already;
        const auto [slot, added] = watchOf_.try_emplace(std::move(folder), wd);
        if (!added) {
            // The path held another folder before, whose watch has not ended yet.
            inotify_rm_watch(fd_, slot->second);
            pathOf_.erase(slot->second);
            slot->second = wd;
        }
        return Added::Now;
    }

    bool IsSubfolder(const std::string& path, unsigned char type) const
    {
        if (type == DT_DIR)
            return true;
        if (type != DT_LNK && type != DT_UNKNOWN)
            return false;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0)
            return false;
        if (!S_ISLNK(info.st_mode))
            return S_ISDIR(info.st_mode);
        // A link to a folder is followed only within the listed folders: a link out of them would
        // put a foreign tree, or the whole file system, under watch.
        const std::string target = RealPath(path);
        return !target.empty() && IsFolder(target) && IsInsideListedFolders(target);
    }

    bool IsInsideListedFolders(const std::string& realPath) const
    {
        return std::any_of(listedReal_.begin(), listedReal_.end(), [&](const std::string& listed) {
            return realPath == listed || StartsWith(realPath, Below(listed));
        });
    }

    void FindListedFolders()
    {
        listedReal_.clear();
        for (const std::string& root : roots_) {
            std::string real = RealPath(root);
            if (!real.empty())
                listedReal_.push_back(std::move(real));
        }
    }

    bool IsListed(const std::string& path) const
    {
        return std::find(roots_.begin(), roots_.end(), path) != roots_.end();
    }

    // Forgets the watches of a folder and of everything below it: one range of the watches
    // ordered by path. goneWd is a watch that the system has ended already.
    void ForgetTree(const std::string& folder, int goneWd = -1)
    {
        const auto forget = [&](std::map<std::string, int>::iterator at) {
            if (at->second != goneWd)
                inotify_rm_watch(fd_, at->second);
            pathOf_.erase(at->second);
            freed_ = true;
            return watchOf_.erase(at);
        };
        if (const auto at = watchOf_.find(folder); at != watchOf_.end())
            forget(at);
        const std::string below = Below(folder);
        for (auto at = watchOf_.lower_bound(below); at != watchOf_.end() && StartsWith(at->first, below);)
            at = forget(at);
        // Listed folders that went with it are waited for.
        for (const std::string& root : roots_) {
            if ((root == folder || StartsWith(root, below)) && watchOf_.count(root) == 0)
                missing_.insert(root);
        }
    }

    void Flush()
    {
        if (reports_.empty())
            return;
        sink_(std::move(reports_));
        reports_.clear();
    }

    const std::vector<std::string> roots_;
    const bool watchSubTree_;
    const Sink sink_;
    int fd_ = -1;
    int wake_ = -1; // written to end the thread's wait
    std::atomic<bool> stopping_{false};
    std::atomic<int> count_{0};
    std::atomic<bool> ready_{false};

    std::map<std::string, int> watchOf_; // ordered by path, so that a folder's tree is one range
    std::unordered_map<int, std::string> pathOf_;
    std::vector<std::string> listedReal_; // the listed folders with their links resolved
    std::set<std::string> missing_;       // listed folders that do not exist now
    std::vector<std::string> unwatched_;  // folders left out at the system's watch limit
    bool full_ = false;                   // the limit was reached; nothing is tried until watches are freed
    bool freed_ = false;                  // watches were freed while the events were handled
    std::vector<TDirectoryChangeRecord> reports_;
    std::thread thread_; // last: it starts once everything else is there
};

FolderWatcher::FolderWatcher() : invoker_(std::make_unique<MainThreadInvoker>())
{
    // A timer of this thread's own, not a posted call: the watches' thread posts its reports to
    // this thread's event queue meanwhile.
    release_.setSingleShot(true);
    release_.setInterval(0);
    QObject::connect(&release_, &QTimer::timeout, this, &FolderWatcher::ReleaseIfDisabled);
}

FolderWatcher::~FolderWatcher()
{
    Stop();
}

void FolderWatcher::SetEnabled(bool enabled)
{
    enabled_ = enabled;
    if (!enabled) {
        release_.start();
        return;
    }
    if (!watches_ || stale_) {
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

int FolderWatcher::WatchedFolderCount() const
{
    return watches_ ? watches_->Count() : 0;
}

bool FolderWatcher::Ready() const
{
    return watches_ && watches_->Ready();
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
    std::vector<std::string> roots;
    for (QString line : directories_.split('\n', Qt::SkipEmptyParts)) {
        // Relative and network paths are not searched by the scans either.
        if (!line.startsWith('/') || line.startsWith("//"))
            continue;
        while (line.size() > 1 && line.endsWith('/'))
            line.chop(1);
        std::string root = vl::ToStdString(line);
        if (std::find(roots.begin(), roots.end(), root) == roots.end())
            roots.push_back(std::move(root));
    }
    const unsigned setUp = ++setUps_;
    // The watches' thread only posts: it never waits for this thread, which may wait for it.
    watches_ = std::make_unique<Watches>(
        std::move(roots), watchSubTree_, [this, setUp](std::vector<TDirectoryChangeRecord> reports) {
            invoker_->Post([this, setUp, reports = std::move(reports)] { Deliver(setUp, reports); });
        });
}

void FolderWatcher::Stop()
{
    watches_.reset();
}

void FolderWatcher::Deliver(unsigned setUp, const std::vector<TDirectoryChangeRecord>& reports)
{
    for (const TDirectoryChangeRecord& report : reports) {
        // Looked at before every report: the handler may disable the watcher or set it up anew.
        if (setUp != setUps_ || !enabled_ || !onChange_)
            return;
        onChange_(report);
    }
}
