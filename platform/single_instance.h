// Single-instance guard: the first copy of the program listens on a local socket; a later copy
// hands its command-line arguments to it and ends. The socket lives in a folder only the user can
// reach, is named from the program file name and the user id, and a lock file decides which copy
// is the first. Only a peer of the same user is listened to.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;

class SingleInstanceGuard : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxArguments = 10;
    static constexpr int kMaxArgumentLength = 300;
    static constexpr int kLockTimeMs = 10000;

    // key: the program file name with its extension. folder: where the socket and the lock file
    // live; empty means the user's runtime folder (see DefaultFolder).
    explicit SingleInstanceGuard(const QString& key, const QString& folder = QString(), int lockTimeMs = kLockTimeMs,
                                 QObject* parent = nullptr);
    ~SingleInstanceGuard() override;

    // In a later copy: hands the arguments (at most kMaxArguments, each cut to kMaxArgumentLength)
    // to the first copy and returns false once that copy has taken them. When the first copy does
    // not answer within the lock time, or the guard cannot work at all, the copy goes on as a first
    // copy and true is returned; the first copy then never acts on what it sent.
    bool Init(const QStringList& arguments);
    bool IsFirstInstance() const { return firstInstance_; }

    QString SocketPath() const;

    // $XDG_RUNTIME_DIR when it is a folder of ours that others cannot enter, else a private 0700
    // folder /tmp/vistaloom-<uid> made on demand; empty when neither is safe to use.
    static QString DefaultFolder();
    // True when the peer of a connected Unix socket runs under our own user id.
    static bool IsPeerSameUser(int socketDescriptor);

signals:
    // Raised on the thread that owns the guard, from its event loop, for every later copy's
    // hand-over, after that copy was answered and its connection closed.
    void InstanceStarted(const QStringList& arguments);

private:
    void Listen();
    bool HandOver(const QStringList& arguments);
    void OnNewConnection();
    void OnReadyRead(QLocalSocket* socket);

    QString key_;
    QString folder_;
    int lockTimeMs_;
    int lockFd_ = -1;
    bool firstInstance_ = true;
    std::unique_ptr<QLocalServer> server_;
};
