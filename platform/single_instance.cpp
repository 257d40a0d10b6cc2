#include "platform/single_instance.h"

#include "platform/local_host.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDataStream>
#include <QLocalSocket>
#include <QPointer>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr quint32 kMaxPayload = 64 * 1024;
// The first copy's answer: the arguments arrived whole.
constexpr char kAccepted = 1;
// The later copy's word that it still waits and ends once the commands have run; without it the
// first copy drops the arguments, so a later copy that gave up waiting and goes on as a first
// copy is not also served by the old one.
constexpr char kCommitted = 2;
// The first copy's word that its handler has returned: only then does the later copy end, so a
// first copy killed before that leaves the later one to go on in its place, command and all.
constexpr char kTakenOver = 3;
// The first copy's word that it begins on the commands. It is sent only to a later copy that still
// waits (it has sent nothing after kCommitted); from then on the later copy waits for kTakenOver
// as long as the connection stays open, so that a slow handler leaves neither two copies nor a
// command run twice.
constexpr char kRunning = 4;
// The later copy's word that its lock time ran out before the first copy began. It then waits for
// the first copy's answer: kRunning when that was sent before the word arrived, else kDropped.
constexpr char kGaveUp = 5;
// The first copy's answer to kGaveUp: the commands are dropped, the later copy goes on alone.
constexpr char kDropped = 6;
// A waiting later copy looks at its stop request this often.
constexpr int kWaitSliceMs = 50;
const char* const kBufferProperty = "vl_handover_buffer";
const char* const kArgumentsProperty = "vl_handover_arguments";

// The longest socket path the system takes (sun_path holds the terminating zero too).
constexpr qsizetype kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;
// The longest socket name this guard makes: "vistaloom-", 16 hexadecimal digits, "-" and a user id.
constexpr qsizetype kMaxSocketName = 10 + 16 + 1 + 10;

// A folder of ours that nobody else can enter or write to.
bool IsPrivateFolder(const QByteArray& path)
{
    struct stat st
    {};
    if (lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

bool FitsSocketName(const QByteArray& folder)
{
    return folder.size() + 1 + kMaxSocketName <= kMaxSocketPath;
}

// The open file and the one that stands at `path` now are the same.
bool IsAtPath(int fd, const QByteArray& path, bool followLinks)
{
    struct stat opened
    {
    }, named{};
    if (fstat(fd, &opened) != 0)
        return false;
    const int found = followLinks ? stat(path.constData(), &named) : lstat(path.constData(), &named);
    return found == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

QStringList LimitArguments(const QStringList& arguments)
{
    QStringList limited;
    for (const QString& argument : arguments) {
        if (limited.size() == SingleInstanceGuard::kMaxArguments)
            break;
        limited.append(argument.left(SingleInstanceGuard::kMaxArgumentLength));
    }
    return limited;
}

QByteArray EncodeArguments(const QStringList& arguments)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << arguments;
    QByteArray message;
    QDataStream frame(&message, QIODevice::WriteOnly);
    frame << quint32(payload.size());
    message.append(payload);
    return message;
}

int RemainingMs(const QElapsedTimer& clock, int limitMs)
{
    return std::max(0, limitMs - int(clock.elapsed()));
}

// How a later copy stands after its word that it waits. Its only word after that one is kGaveUp,
// so anything it sent means that it gave up.
enum class Caller { Waits, GaveUp, Gone };

Caller CallerState(const QLocalSocket* socket)
{
    if (socket == nullptr || socket->state() != QLocalSocket::ConnectedState)
        return Caller::Gone;
    if (socket->bytesAvailable() > 0)
        return Caller::GaveUp;
    char byte = 0;
    const ssize_t got = recv(int(socket->socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got > 0)
        return Caller::GaveUp;
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Caller::Waits : Caller::Gone;
}

// The later copy closed its end: it read past whatever it sent (a kGaveUp that came after the
// first copy's kRunning means nothing any more) to find the end of the connection.
bool CallerClosed(QLocalSocket* socket)
{
    if (socket == nullptr || socket->state() != QLocalSocket::ConnectedState)
        return true;
    socket->readAll();
    char bytes[16];
    for (;;) {
        const ssize_t got = recv(int(socket->socketDescriptor()), bytes, sizeof bytes, MSG_DONTWAIT);
        if (got > 0)
            continue;
        if (got < 0 && errno == EINTR)
            continue;
        return !(got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
}

// Tells a later copy that gave up that its commands are dropped, and lets it go.
void Drop(QLocalSocket* socket)
{
    socket->putChar(kDropped);
    socket->flush();
    socket->disconnectFromServer();
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard(const QString& key, const QString& folder, int lockTimeMs, int handlerTimeMs,
                                         QObject* parent)
    : QObject(parent), key_(key), folder_(folder.isEmpty() ? DefaultFolder() : folder),
      folderChosen_(!folder.isEmpty()), lockTimeMs_(lockTimeMs), handlerTimeMs_(handlerTimeMs)
{
    connect(&maintenance_, &QTimer::timeout, this, &SingleInstanceGuard::Maintain);
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    StopListening();
    if (lockFd_ >= 0)
        close(lockFd_);
}

QString SingleInstanceGuard::NormalDisplay(const QString& display)
{
    // [protocol/][host]:display[.screen]; an IPv6 host holds colons of its own (and may stand in
    // brackets): the last colon counts.
    static const QRegularExpression name("^(?:[^/:]*/)?([^/]*):([0-9]+)(?:\\.[0-9]+)?$");
    const QRegularExpressionMatch match = name.match(display);
    if (!match.hasMatch())
        return display;
    QString host = match.captured(1).toLower();
    if (host.size() > 2 && host.startsWith('[') && host.endsWith(']'))
        host = host.mid(1, host.size() - 2);
    const QString number = QString::number(match.captured(2).toULongLong());
    if (host.isEmpty() || host == "unix" || vl::IsThisMachine(host.toStdString()))
        return ":" + number;
    return (host.contains(':') ? "[" + host + "]" : host) + ":" + number;
}

QString SingleInstanceGuard::Key(const QString& programFileName, const QString& display)
{
    if (display.isEmpty())
        return programFileName;
    // A host part may hold characters that a file name must not ("/"): they are written as %XX.
    const QByteArray escaped = NormalDisplay(display).toUtf8().toPercentEncoding(":");
    return programFileName + "-" + QString::fromLatin1(escaped);
}

QString SingleInstanceGuard::DefaultFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && runtime.startsWith('/') && FitsSocketName(runtime) && IsPrivateFolder(runtime))
        return QString::fromLocal8Bit(runtime);
    // A start from cron or a remote shell has no XDG_RUNTIME_DIR but the same user's folder.
    const QByteArray user = "/run/user/" + QByteArray::number(uint(getuid()));
    if (IsPrivateFolder(user))
        return QString::fromLocal8Bit(user);
    return FallbackFolder();
}

QString SingleInstanceGuard::FallbackFolder()
{
    const QByteArray own = "/tmp/vistaloom-" + QByteArray::number(uint(getuid()));
    if (mkdir(own.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    // An existing folder counts only when it is ours and private (not a planted link or folder).
    return IsPrivateFolder(own) ? QString::fromLocal8Bit(own) : QString();
}

bool SingleInstanceGuard::IsPeerSameUser(int socketDescriptor)
{
    struct ucred credentials
    {};
    socklen_t length = sizeof credentials;
    if (getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return length == sizeof credentials && credentials.uid == getuid();
}

QString SingleInstanceGuard::SocketPath() const
{
    if (folder_.isEmpty())
        return QString();
    const QString user = QString::number(uint(getuid()));
    const QString plain = folder_ + "/" + key_ + "-" + user;
    if (plain.toLocal8Bit().size() <= kMaxSocketPath)
        return plain;
    // A long program file name gets a name that fits, the same for every copy.
    const QByteArray digest = QCryptographicHash::hash(key_.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    const QString hashed = folder_ + "/vistaloom-" + QString::fromLatin1(digest) + "-" + user;
    return hashed.toLocal8Bit().size() <= kMaxSocketPath ? hashed : QString();
}

bool SingleInstanceGuard::Init(const QStringList& arguments, const std::function<bool()>& stopWaiting)
{
    firstInstance_ = true;
    handedOver_ = HandedOver::No;
    if (SocketPath().isEmpty())
        return true; // no safe place: every copy runs on its own
    const QStringList limited = LimitArguments(arguments);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const LockResult lock = TakeLock();
        if (lock == LockResult::Unavailable) {
            if (MoveToFallbackFolder())
                continue;
            return true; // no lock file can be made: every copy runs on its own
        }
        if (lock == LockResult::Taken) {
            // The lock lasts as long as this process: the kernel drops it when we end, however we end.
            if (!Listen() && MoveToFallbackFolder())
                continue;
            maintenance_.start(kCheckMs);
            return true;
        }
        if (RemainingMs(clock, lockTimeMs_) == 0)
            break;
        const HandOverResult result = HandOver(limited, clock, stopWaiting);
        if (result == HandOverResult::Delivered || result == HandOverResult::Unconfirmed ||
            result == HandOverResult::Silent || result == HandOverResult::Stopped) {
            firstInstance_ = false;
            if (result == HandOverResult::Delivered)
                handedOver_ = HandedOver::Finished;
            else if (result == HandOverResult::Unconfirmed)
                handedOver_ = HandedOver::StillRunning;
            else if (result == HandOverResult::Silent)
                handedOver_ = HandedOver::NoAnswer;
            return false;
        }
        // Nobody answered in time: go on as a first copy.
        if (result == HandOverResult::Unanswered)
            break;
        // The holder does not listen yet, or is going away (it may have died in its handler): its
        // lock comes free when it is gone, and is tried once more also when the time is up.
        QThread::msleep(kWaitSliceMs);
    }
    // The holder still has the lock; this copy takes it as soon as the holder lets go, so that
    // later starts find one copy.
    maintenance_.start(kRetryMs);
    return true;
}

SingleInstanceGuard::LockResult SingleInstanceGuard::TakeLock()
{
    const QByteArray lockPath = LockPath().toLocal8Bit();
    // A folder that a cleaner of /tmp removed is made again, private as before; one that someone
    // else made in its place is not used.
    const QByteArray folder = folder_.toLocal8Bit();
    if (mkdir(folder.constData(), 0700) == 0)
        chmod(folder.constData(), 0700);
    if (!IsPrivateFolder(folder))
        return LockResult::Unavailable;
    // A lock file removed between our open and our lock guards nothing: open what stands there now.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return LockResult::Unavailable;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            return LockResult::Held;
        }
        if (IsAtPath(fd, lockPath, false)) {
            if (lockFd_ >= 0)
                close(lockFd_);
            lockFd_ = fd;
            return LockResult::Taken;
        }
        close(fd);
    }
    return LockResult::Held;
}

bool SingleInstanceGuard::MoveToFallbackFolder()
{
    if (folderChosen_)
        return false;
    const QString fallback = FallbackFolder();
    if (fallback.isEmpty() || fallback == folder_)
        return false;
    StopListening();
    if (lockFd_ >= 0) {
        close(lockFd_);
        lockFd_ = -1;
    }
    folder_ = fallback;
    return !SocketPath().isEmpty();
}

bool SingleInstanceGuard::Listen()
{
    StopListening();
    const QByteArray path = SocketPath().toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || path.size() > kMaxSocketPath)
        return false;
    std::copy(path.begin(), path.end(), address.sun_path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // Whatever stands at the path is a socket of a copy that is gone: we hold the lock.
    unlink(path.constData());
    struct stat bound
    {};
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || chmod(path.constData(), 0600) != 0 ||
        listen(fd, 16) != 0 || lstat(path.constData(), &bound) != 0) {
        close(fd);
        return false;
    }
    listenFd_ = fd;
    socketDevice_ = bound.st_dev;
    socketInode_ = bound.st_ino;
    listenNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(listenNotifier_, &QSocketNotifier::activated, this, &SingleInstanceGuard::OnNewConnection);
    return true;
}

void SingleInstanceGuard::StopListening()
{
    if (listenFd_ < 0)
        return;
    delete listenNotifier_;
    listenNotifier_ = nullptr;
    close(listenFd_);
    listenFd_ = -1;
    // Only our own socket file goes: another copy may have made one at the path meanwhile.
    if (OwnSocketAtPath())
        unlink(SocketPath().toLocal8Bit().constData());
}

bool SingleInstanceGuard::OwnSocketAtPath() const
{
    struct stat named
    {};
    return lstat(SocketPath().toLocal8Bit().constData(), &named) == 0 && named.st_dev == socketDevice_ &&
           named.st_ino == socketInode_;
}

void SingleInstanceGuard::Maintain()
{
    if (lockFd_ < 0 || !IsAtPath(lockFd_, LockPath().toLocal8Bit(), false)) {
        // No lock yet, or its file was removed under us: take the lock on what stands there now.
        if (TakeLock() != LockResult::Taken) {
            // Another copy holds it and is the one later starts reach.
            StopListening();
            if (lockFd_ >= 0) {
                close(lockFd_);
                lockFd_ = -1;
            }
            maintenance_.setInterval(kRetryMs);
            return;
        }
        maintenance_.setInterval(kCheckMs);
    }
    if (listenFd_ < 0 || !OwnSocketAtPath())
        Listen();
}

SingleInstanceGuard::HandOverResult SingleInstanceGuard::HandOver(const QStringList& arguments,
                                                                  const QElapsedTimer& clock,
                                                                  const std::function<bool()>& stopWaiting)
{
    const auto stop = [&] { return stopWaiting && stopWaiting(); };
    // Waits in short slices until `step` gives an answer, `limitMs` since `since` are up or the
    // copy is to stop.
    const auto waitFor = [&](const QElapsedTimer& since, int limitMs, auto&& step) {
        for (;;) {
            if (stop())
                return HandOverResult::Stopped;
            const int remaining = RemainingMs(since, limitMs);
            if (remaining == 0)
                return HandOverResult::Unanswered;
            const std::optional<bool> done = step(std::min(remaining, kWaitSliceMs));
            if (done.has_value())
                return *done ? HandOverResult::Delivered : HandOverResult::NoPeer;
        }
    };
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    HandOverResult result = waitFor(clock, lockTimeMs_, [&](int ms) -> std::optional<bool> {
        if (socket.waitForConnected(ms))
            return true;
        if (socket.state() == QLocalSocket::UnconnectedState)
            return false;
        return std::nullopt;
    });
    if (result != HandOverResult::Delivered)
        return result;
    if (!IsPeerSameUser(int(socket.socketDescriptor())))
        return HandOverResult::Unanswered;
    // Waits for the first copy's next word, sending what is still unsent first; a peer that
    // closes the connection before it is going away.
    char word = 0;
    const auto nextWord = [&](const QElapsedTimer& since, int limitMs) {
        const HandOverResult got = waitFor(since, limitMs, [&](int ms) -> std::optional<bool> {
            if (socket.bytesToWrite() > 0)
                socket.waitForBytesWritten(ms);
            if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(ms))
                return true;
            if (socket.state() != QLocalSocket::ConnectedState)
                return false;
            return std::nullopt;
        });
        if (got == HandOverResult::Delivered && !socket.getChar(&word))
            return HandOverResult::NoPeer;
        return got;
    };
    socket.write(EncodeArguments(arguments));
    result = nextWord(clock, lockTimeMs_);
    if (result != HandOverResult::Delivered)
        return result;
    if (word != kAccepted)
        return HandOverResult::NoPeer;
    // Past this point the first copy may run the commands; this copy ends once they have run. A
    // first copy that goes away before its last word has not finished them: this copy then goes
    // on in its place.
    socket.putChar(kCommitted);
    result = nextWord(clock, lockTimeMs_);
    if (result == HandOverResult::Unanswered) {
        // The lock time is up before the first copy began. From here its answer decides, however
        // late it comes: it drops the commands, or its kRunning was sent before it heard this
        // word. A closed connection means that it is gone; its silence is bounded as a handler's.
        socket.putChar(kGaveUp);
        QElapsedTimer answer;
        answer.start();
        result = nextWord(answer, handlerTimeMs_);
        if (result == HandOverResult::Unanswered)
            return HandOverResult::Silent;
        if (result == HandOverResult::Delivered && word == kDropped)
            return HandOverResult::Unanswered;
    }
    if (result != HandOverResult::Delivered)
        return result;
    // A first copy that says it is done at once (no word that it begins) has run them as well.
    if (word == kTakenOver) {
        socket.disconnectFromServer();
        return HandOverResult::Delivered;
    }
    if (word != kRunning)
        return HandOverResult::NoPeer;
    // The first copy runs them: the lock time no longer counts, only the connection and the
    // handler time, which bounds a first copy frozen inside its handler.
    QElapsedTimer handler;
    handler.start();
    result = nextWord(handler, handlerTimeMs_);
    if (result == HandOverResult::Unanswered)
        return HandOverResult::Unconfirmed;
    if (result != HandOverResult::Delivered)
        return result;
    if (word != kTakenOver)
        return HandOverResult::NoPeer;
    socket.disconnectFromServer();
    return HandOverResult::Delivered;
}

void SingleInstanceGuard::OnNewConnection()
{
    for (;;) {
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        if (!IsPeerSameUser(fd)) {
            close(fd);
            continue;
        }
        auto* socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            close(fd);
            delete socket;
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        if (socket->bytesAvailable() > 0)
            OnReadyRead(socket);
    }
}

void SingleInstanceGuard::RunCommands(const QPointer<QLocalSocket>& caller, const QStringList& arguments)
{
    // A later copy that gave up waiting goes on as a first copy with these commands itself; one
    // that went away is not served either.
    const Caller state = CallerState(caller);
    if (state != Caller::Waits) {
        if (state == Caller::GaveUp)
            Drop(caller);
        else if (caller)
            caller->abort();
        return;
    }
    AboutToBegin();
    // From this word on the later copy waits for the handlers' end, however long they take, also
    // when it gave up meanwhile.
    caller->putChar(kRunning);
    caller->flush();
    if (CallerClosed(caller)) {
        if (caller)
            caller->abort();
        return;
    }
    // The last word goes once the handlers have returned, also when one of them throws. They may
    // open a modal dialog, whose nested loop can delete the socket when the later copy ends.
    struct Answer
    {
        const QPointer<QLocalSocket>& caller;
        ~Answer()
        {
            if (!caller || caller->state() != QLocalSocket::ConnectedState)
                return;
            caller->putChar(kTakenOver);
            caller->flush();
            caller->disconnectFromServer();
        }
    } answer{caller};
    emit InstanceStarted(arguments);
}

void SingleInstanceGuard::OnReadyRead(QLocalSocket* socket)
{
    QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    const QVariant accepted = socket->property(kArgumentsProperty);
    if (accepted.isValid()) {
        if (buffer.isEmpty())
            return;
        disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
        socket->setProperty(kArgumentsProperty, QVariant());
        if (buffer.at(0) != kCommitted) {
            socket->disconnectFromServer();
            return;
        }
        // Its word that it gave up came with it: the lock time ran out before this copy read on.
        if (buffer.size() > 1) {
            Drop(socket);
            return;
        }
        // The commands run later, from the event loop, not inside this socket's own signal.
        QMetaObject::invokeMethod(
            this,
            [this, caller = QPointer<QLocalSocket>(socket), arguments = accepted.toStringList()] {
                RunCommands(caller, arguments);
            },
            Qt::QueuedConnection);
        return;
    }
    if (buffer.size() < 4) {
        socket->setProperty(kBufferProperty, buffer);
        return;
    }
    quint32 size = 0;
    {
        QDataStream frame(buffer.left(4));
        frame >> size;
    }
    if (size > kMaxPayload) {
        socket->abort();
        return;
    }
    if (quint32(buffer.size()) < 4 + size) {
        socket->setProperty(kBufferProperty, buffer);
        return;
    }
    socket->setProperty(kBufferProperty, QByteArray());

    QStringList arguments;
    QDataStream in(buffer.mid(4, int(size)));
    in.setVersion(QDataStream::Qt_6_0);
    in >> arguments;
    if (in.status() != QDataStream::Ok) {
        socket->abort();
        return;
    }
    // Answer at once; the arguments wait for the later copy's word that it ends.
    socket->setProperty(kArgumentsProperty, LimitArguments(arguments));
    socket->putChar(kAccepted);
    socket->flush();
}
