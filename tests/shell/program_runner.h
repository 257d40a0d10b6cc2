// Runs the real Vistaloom program for a test: a private HOME, runtime folder and registry file,
// the test-only diagnostic log, and helpers to wait for its lines and to drive it with xdotool.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

class ProgramRunner
{
public:
    explicit ProgramRunner(QString program = QString(VL_BINARY_DIR) + "/bin/Vistaloom") : program_(std::move(program))
    {
        QDir(home_.path()).mkpath("runtime");
        chmod(RuntimeFolder().toLocal8Bit().constData(), 0700);
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert("HOME", home_.path());
        environment_.insert("XDG_CONFIG_HOME", home_.path() + "/config");
        environment_.insert("XDG_DATA_HOME", home_.path() + "/data");
        environment_.insert("XDG_RUNTIME_DIR", RuntimeFolder());
        environment_.insert("VISTALOOM_REGISTRY_FILE", home_.path() + "/registry.ini");
        environment_.insert("VISTALOOM_DEBUG_LOG", LogPath());
        environment_.insert("QT_ENABLE_HIGHDPI_SCALING", "0");
        // A run that ends in order but slowly (a busy machine, the sanitizers) is not ended by the
        // watchdog of a stuck one; the tests of the watchdog remove this.
        environment_.insert("VISTALOOM_SESSION_GRACE_MS", "60000");
    }
    ~ProgramRunner()
    {
        for (QProcess* process : processes_) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(3000);
            }
            delete process;
        }
    }

    QString Home() const { return home_.path(); }

    // Writes the registry key file that the program reads.
    bool WriteRegistry(const QByteArray& text) const
    {
        QFile registry(home_.path() + "/registry.ini");
        return registry.open(QIODevice::WriteOnly) && registry.write(text) == text.size();
    }
    QString RuntimeFolder() const { return home_.path() + "/runtime"; }
    QString LogPath() const { return home_.path() + "/debug.log"; }
    QProcessEnvironment& Environment() { return environment_; }

    // The program's standard error goes to the test's own unless `channels` keeps it apart.
    QProcess* Start(const QStringList& arguments,
                    QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
    {
        auto* process = new QProcess;
        process->setProcessEnvironment(environment_);
        process->setProcessChannelMode(channels);
        process->start(program_, arguments);
        process->waitForStarted(30000);
        processes_.append(process);
        return process;
    }

    QString Log() const
    {
        QFile file(LogPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool WaitForLog(const QString& line, int timeoutMs = 30000) const
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (Log().contains(line))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // Generous limits: under the sanitizers on a busy machine a shut-down can take seconds.
    static bool Exited(QProcess* process, int timeoutMs) { return process->waitForFinished(timeoutMs); }

    static QString Run(const QString& tool, const QStringList& arguments)
    {
        QProcess process;
        process.start(tool, arguments);
        process.waitForFinished(15000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // The program's top-level window (found by its title), 0 when none within the time.
    static qulonglong FindWindow(const QString& title = "powered by", int timeoutMs = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            const QString found = Run("xdotool", {"search", "--onlyvisible", "--name", title});
            if (!found.isEmpty())
                return found.split('\n').last().toULongLong();
            QThread::msleep(100);
        }
        return 0;
    }

    // "x,y wxh" of a window as xdotool reports it.
    static QString Geometry(qulonglong window)
    {
        const QString out = Run("xdotool", {"getwindowgeometry", QString::number(window)});
        QString position, size;
        for (const QString& line : out.split('\n')) {
            if (line.trimmed().startsWith("Position:"))
                position = line.trimmed().section(' ', 1, 1);
            if (line.trimmed().startsWith("Geometry:"))
                size = line.trimmed().section(' ', 1, 1);
        }
        return position + " " + size;
    }

private:
    QString program_;
    QTemporaryDir home_;
    QProcessEnvironment environment_;
    QList<QProcess*> processes_;
};

// The program under another name in a folder of its own, as installed elsewhere: a link to the
// built program, optionally with an empty media folder beside it.
class LinkedProgram
{
public:
    explicit LinkedProgram(const QString& name, bool withMedia = false)
    {
        QFile::link(QString(VL_BINARY_DIR) + "/bin/Vistaloom", Path(name));
        if (withMedia)
            QDir().mkpath(Folder() + "/VlmMedia/DefaultImages");
    }
    QString Folder() const { return dir_.path(); }
    QString Path(const QString& name) const { return dir_.path() + "/" + name; }

private:
    QTemporaryDir dir_;
};

// An X server of the test's own, beside the one the tests run on: a second display, or one that
// the test can stop for a while or take away.
class OwnXServer
{
public:
    OwnXServer()
    {
        for (display_ = 150 + int(getpid() % 400); display_ < 1000; ++display_) {
            if (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(display_)) ||
                QFile::exists(QString("/tmp/.X%1-lock").arg(display_)))
                continue;
            server_.start("Xvfb", {Display(), "-screen", "0", "800x600x24", "-nolisten", "tcp"});
            if (server_.waitForStarted(30000))
                break;
        }
        QElapsedTimer clock;
        clock.start();
        while (!QFile::exists(QString("/tmp/.X11-unix/X%1").arg(display_)) && clock.elapsed() < 30000)
            QThread::msleep(50);
    }
    ~OwnXServer() { Kill(); }
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;
    bool Running() const { return server_.state() == QProcess::Running; }
    QString Display() const { return QString(":%1").arg(display_); }
    // The runner's program shows on this server.
    void Serve(ProgramRunner& runner) const
    {
        runner.Environment().insert("DISPLAY", Display());
        runner.Environment().remove("XAUTHORITY");
    }
    // A stopped server takes connections but answers nothing: a program connecting to it waits.
    void Stop() const { SignalServer(SIGSTOP); }
    void Continue() const { SignalServer(SIGCONT); }
    void Kill()
    {
        if (server_.state() != QProcess::NotRunning) {
            server_.kill();
            server_.waitForFinished(5000);
        }
    }

private:
    void SignalServer(int signalNumber) const
    {
        if (server_.processId() > 0)
            kill(pid_t(server_.processId()), signalNumber);
    }

    QProcess server_;
    int display_ = 0;
};
