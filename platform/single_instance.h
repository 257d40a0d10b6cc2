// Single-instance guard: the first copy of the program listens on a local socket; a later copy
// hands its command-line arguments to it and ends once that copy has acted on them. The socket
// lives in a folder only the user can reach, is named from the guard's key (the program file name
// and the X display, see Key) and the user id, and a lock file decides which copy is the first.
// Only a peer of the same user is listened to.
//
// At most one copy holds the lock, and only that copy listens, so every later start finds the
// same copy. A copy that went on as a first copy without the lock (the holder did not answer)
// takes it as soon as the holder lets go, and the holder makes its lock file and socket again when
// they were removed under it.
//
// A later copy whose lock time runs out before the first copy began on its commands says that it
// gives up; from then on the first copy's answer decides, whenever it comes: it drops them (the
// later copy goes on as a first copy) or it had begun on them before it heard that word (the later
// copy waits for their end). A first copy never begins on the commands of a later copy that gave up
// or went away, so they run once, in one copy.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <sys/types.h>

class QSocketNotifier;
class QLocalSocket;

class SingleInstanceGuard : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxArguments = 10;
    static constexpr int kMaxArgumentLength = 300;
    static constexpr int kLockTimeMs = 10000;
    // How long a later copy waits for the end of a handler that has begun on its commands (a
    // dialog may ask the user), and for the first copy's answer once it gave up; the connection
    // ending, as when the first copy dies, ends either wait sooner.
    static constexpr int kHandlerTimeMs = 300000;
    // How often the holder checks that its lock file and socket still stand at their paths.
    static constexpr int kCheckMs = 1000;
    // How often a copy without the lock tries to take it.
    static constexpr int kRetryMs = 100;

    // What became of a later copy's arguments.
    enum class HandedOver {
        No,           // this copy is the first copy, or it was told to stop before they were taken
        Finished,     // the first copy's handlers ran them and returned
        StillRunning, // the first copy began on them, and its handler had not returned after the handler time
        NoAnswer      // the lock time ran out, and the first copy said nothing within the handler time after
    };

    // key: what one copy runs for (see Key). folder: where the socket and the lock file live;
    // empty means the user's runtime folder (see DefaultFolder), and the fallback folder when the
    // lock or the socket cannot be made there.
    explicit SingleInstanceGuard(const QString& key, const QString& folder = QString(), int lockTimeMs = kLockTimeMs,
                                 int handlerTimeMs = kHandlerTimeMs, QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // The key of a program file (its name with the extension) shown on an X display: one copy per
    // user and display (see NormalDisplay); no display (no X) leaves the name alone.
    static QString Key(const QString& programFileName, const QString& display);
    // One name for every spelling of an X display: without its screen number and transport
    // ("tcp/host:10.1" -> "host:10"), and ":N" for every way to this machine's own server: no host,
    // "unix", "localhost", a loopback address, this machine's name or one of its addresses
    // ("unix:0", "localhost:0.0", "[::1]:0" -> ":0"). A remote host keeps its name, lower-cased.
    // A text that is no display name is left unchanged.
    static QString NormalDisplay(const QString& display);

    // In a later copy: hands the arguments (at most kMaxArguments, each cut to kMaxArgumentLength)
    // to the first copy and returns false once that copy's handlers of InstanceStarted have
    // returned. Until the first copy begins on them the lock time holds: when it is up, this copy
    // says it gives up and waits for the first copy's answer. A first copy that drops them (or
    // goes away) leaves this copy to go on as a first copy: it returns true, as it does when no
    // first copy answers at all within the lock time or the guard cannot work. Once the first
    // copy has begun, this copy waits for the handlers' end as long as the connection stays open,
    // and at most the handler time, after which it returns false with HandedOver::StillRunning
    // (the command is the first copy's; it is neither run twice nor lost). A first copy silent for
    // the handler time after this copy gave up leaves it to end, false with HandedOver::NoAnswer
    // (the command runs there at most once, or not at all). A first copy that goes away before
    // its handlers returned leaves the lock to this copy, which then is the first copy and acts on
    // its arguments itself. While it
    // waits, `stopWaiting` is asked every few milliseconds: when it says yes, the copy gives up at
    // once, false is returned and IsFirstInstance is false (the copy is to end).
    bool Init(const QStringList& arguments, const std::function<bool()>& stopWaiting = {});
    bool IsFirstInstance() const { return firstInstance_; }
    HandedOver handedOver() const { return handedOver_; }

    QString SocketPath() const;
    QString LockPath() const { return SocketPath() + ".lock"; }
    // Where the socket and the lock file live (after Init: where they were made).
    QString Folder() const { return folder_; }

    // $XDG_RUNTIME_DIR when it is a folder of ours that others cannot enter, else /run/user/<uid>
    // when that is, else the fallback folder; empty when none is safe to use. A folder too long
    // for a socket path is passed over.
    static QString DefaultFolder();
    // A private 0700 folder /tmp/vistaloom-<uid>, made on demand; empty when it cannot be ours.
    static QString FallbackFolder();
    // True when the peer of a connected Unix socket runs under our own user id.
    static bool IsPeerSameUser(int socketDescriptor);

signals:
    // Raised on the thread that owns the guard, from its event loop, for every later copy's
    // hand-over while that copy waits; it ends once the handlers have returned.
    void InstanceStarted(const QStringList& arguments);

protected:
    // In the first copy, between its look that a later copy still waits and its word that it
    // begins on that copy's commands. Tests hold the first copy here.
    virtual void AboutToBegin() {}

private:
    enum class HandOverResult {
        Delivered,
        Unanswered, // the lock time is up, or the first copy dropped the commands
        NoPeer,     // nobody listens, or the peer went away before it answered
        Stopped,
        Unconfirmed, // the first copy's handler began and had not returned within the handler time
        Silent,      // the first copy said nothing within the handler time after this copy gave up
    };

    enum class LockResult {
        Taken,
        Held,        // another copy holds it
        Unavailable, // no lock file can be made
    };

    LockResult TakeLock();
    // True when this copy listens at the socket path.
    bool Listen();
    // Leaves a default folder where the lock or the socket cannot be made for the fallback folder;
    // false when there is none to go to.
    bool MoveToFallbackFolder();
    void StopListening();
    // The socket file this copy made still stands at its path.
    bool OwnSocketAtPath() const;
    // Keeps the lock and the socket in place, or takes the lock when it became free.
    void Maintain();
    HandOverResult HandOver(const QStringList& arguments, const QElapsedTimer& clock,
                            const std::function<bool()>& stopWaiting);
    void OnNewConnection();
    void OnReadyRead(QLocalSocket* socket);
    // Raises InstanceStarted for a later copy that still waits, then tells it so.
    void RunCommands(const QPointer<QLocalSocket>& caller, const QStringList& arguments);

    QString key_;
    QString folder_;
    bool folderChosen_; // the caller named the folder: no fallback
    int lockTimeMs_;
    int handlerTimeMs_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    dev_t socketDevice_ = 0;
    ino_t socketInode_ = 0;
    QSocketNotifier* listenNotifier_ = nullptr;
    bool firstInstance_ = true;
    HandedOver handedOver_ = HandedOver::No;
    QTimer maintenance_;
};
