#include "platform/single_instance.h"

#include <QByteArray>
#include <QDataStream>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QVariant>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr quint32 kMaxPayload = 64 * 1024;
// The first copy's answer: the arguments arrived whole.
constexpr char kAccepted = 1;
// The later copy's word that it ends now; without it the first copy drops the arguments, so a
// later copy that gave up waiting and goes on as a first copy is not also served by the old one.
constexpr char kCommitted = 2;
constexpr int kCommitWriteMs = 1000;
const char* const kBufferProperty = "vl_handover_buffer";
const char* const kArgumentsProperty = "vl_handover_arguments";

// A folder of ours that nobody else can enter or write to.
bool IsPrivateFolder(const QByteArray& path)
{
    struct stat st
    {};
    if (lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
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

} // namespace

SingleInstanceGuard::SingleInstanceGuard(const QString& key, const QString& folder, int lockTimeMs, QObject* parent)
    : QObject(parent), key_(key), folder_(folder.isEmpty() ? DefaultFolder() : folder), lockTimeMs_(lockTimeMs)
{}

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (server_)
        server_->close();
    if (lockFd_ >= 0)
        close(lockFd_);
}

QString SingleInstanceGuard::DefaultFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && runtime.startsWith('/') && IsPrivateFolder(runtime))
        return QString::fromLocal8Bit(runtime);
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
    return folder_ + "/" + key_ + "-" + QString::number(uint(getuid()));
}

bool SingleInstanceGuard::Init(const QStringList& arguments)
{
    firstInstance_ = true;
    const QString socketPath = SocketPath();
    if (socketPath.isEmpty())
        return true; // no safe place: every copy runs on its own
    const QByteArray lockPath = (socketPath + ".lock").toLocal8Bit();
    lockFd_ = open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0)
        return true;
    if (flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
        // The lock lasts as long as this process: the kernel drops it when we end, however we end.
        Listen();
        return true;
    }
    close(lockFd_);
    lockFd_ = -1;
    if (HandOver(LimitArguments(arguments))) {
        firstInstance_ = false;
        return false;
    }
    return true;
}

void SingleInstanceGuard::Listen()
{
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = SocketPath();
    QLocalServer::removeServer(path); // a socket left behind by a copy that died
    if (!server_->listen(path)) {
        server_.reset();
        return;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstanceGuard::OnNewConnection);
}

bool SingleInstanceGuard::HandOver(const QStringList& arguments)
{
    QElapsedTimer clock;
    clock.start();
    QLocalSocket socket;
    // The first copy may hold the lock but not listen yet: try again until the lock time is up.
    for (;;) {
        socket.connectToServer(SocketPath());
        if (socket.waitForConnected(RemainingMs(clock, lockTimeMs_)))
            break;
        socket.abort();
        if (RemainingMs(clock, lockTimeMs_) == 0)
            return false;
        QThread::msleep(50);
    }
    if (!IsPeerSameUser(int(socket.socketDescriptor())))
        return false;
    socket.write(EncodeArguments(arguments));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(RemainingMs(clock, lockTimeMs_)))
            return false;
    }
    while (socket.bytesAvailable() == 0) {
        if (!socket.waitForReadyRead(RemainingMs(clock, lockTimeMs_)))
            return false;
    }
    char answer = 0;
    if (!socket.getChar(&answer) || answer != kAccepted)
        return false;
    // Past this point the first copy runs the commands and this copy ends.
    socket.putChar(kCommitted);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(kCommitWriteMs))
            return false;
    }
    socket.disconnectFromServer();
    return true;
}

void SingleInstanceGuard::OnNewConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!IsPeerSameUser(int(socket->socketDescriptor()))) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        if (socket->bytesAvailable() > 0)
            OnReadyRead(socket);
    }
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
        socket->disconnectFromServer();
        // The commands run later, from the event loop: they may open a modal dialog, whose
        // nested loop could delete this socket under a handler still using it.
        if (buffer.at(0) == kCommitted)
            QMetaObject::invokeMethod(
                this, [this, arguments = accepted.toStringList()] { emit InstanceStarted(arguments); },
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
