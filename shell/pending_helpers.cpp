/*
 * Provides standalone helpers for files, folders, settings and windows. They check folders, read
 * values from an INI-style file laid out in registry sections, and expand one environment token in
 * a path. They choose, create and fill the configuration folder, load text files, and find files
 * recursively. They also report the desktop extent, show and log messages, open files with the
 * desktop, and embed a widget in a foreign window. None of them calls another or keeps shared
 * state, apart from the static host window in ZK_EmbedWindowInParent, which each call with a child
 * replaces.
 */
#include "shell/pending_helpers.h"

#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QUrl>

namespace pending {

bool ZK_FolderExists(const QString& path)
{
    // Paths starting with two slashes or two backslashes are reported as missing without touching
    // the file system. Any other path counts only if it is an existing directory.
    if (path.startsWith("//") || path.startsWith("\\\\"))
        return false;
    return QFileInfo(path).isDir();
}

QString ZK_RegReadString(const QString& keyPath, const QString& valueName)
{
    // The registry is read from a file named by an environment variable, or from a fixed path when
    // that is unset. A missing or unreadable file gives an empty string.
    QString file = qEnvironmentVariable("VISTALOOM_REGISTRY_FILE");
    if (file.isEmpty())
        file = "/etc/xdg/Quazelworks/registry.ini";
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    // Matching is case-insensitive. For example, keyPath "A\\B" looks for
    // "[HKEY_LOCAL_MACHINE\\A\\B]", then scans "name = value" lines until the next section header;
    // the first match wins and its value is trimmed.
    const QString wanted = "[HKEY_LOCAL_MACHINE\\" + keyPath + "]";
    bool inSection = false;
    while (!in.atEnd()) {
        const QString line = QString::fromUtf8(in.readLine()).trimmed();
        if (line.startsWith('[')) {
            inSection = line.compare(wanted, Qt::CaseInsensitive) == 0;
        } else if (inSection) {
            const int eq = line.indexOf('=');
            // eq > 0 skips lines with no '=' and lines with nothing before it.
            if (eq > 0 && line.left(eq).trimmed().compare(valueName, Qt::CaseInsensitive) == 0)
                return line.mid(eq + 1).trimmed();
        }
    }
    return QString();
}

bool ZK_LaunchFileReplaceEnvVars(QString& text)
{
    if (!text.contains('%'))
        return false;
    const QString before = text;
    // Only %ProgramFiles% is expanded. The result is true only when that changed the text, so text
    // holding only other %-tokens returns false.
    text.replace("%ProgramFiles%", "/opt");
    return text != before;
}

bool ZK_GetConfigDirectory(const QString& programFolder, QString& configFolder, bool create,
                           const QString& applicationName, const QString& subPath, bool& portable)
{
    Q_UNUSED(applicationName);
    portable = false;
    // The first control file that opens decides, and any line starting with PORTABLE other than
    // the two false spellings turns portable mode on; for example "PORTABLE=true" or just
    // "PORTABLE".
    for (const char* control : {"ConfigDir.ini", "ConfigDir_Default.ini"}) {
        QFile file(programFolder + control);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.startsWith("PORTABLE") && line != "PORTABLE=false" && line != "PORTABLE=FALSE")
                portable = true;
        }
        break;
    }
    if (portable) {
        configFolder = programFolder;
        return true;
    }
    // Otherwise the folder is $HOME/Documents/ plus subPath, with backslashes turned into slashes
    // and a trailing slash added; "A\\B" gives "$HOME/Documents/A/B/". The result reports
    // writability, which fails for a folder that does not exist.
    QString documents = qEnvironmentVariable("HOME") + "/Documents";
    configFolder = documents + "/" + QString(subPath).replace('\\', '/');
    if (!configFolder.endsWith('/'))
        configFolder += '/';
    if (create)
        QDir().mkpath(configFolder);
    return QFileInfo(configFolder).isWritable();
}

bool ZK_CopyDataFileToConfigDir(const QString& programFolder, const QString& fileName,
                                const QString& configFolder, bool create)
{
    Q_UNUSED(create);
    const QString target = configFolder + fileName;
    // Never overwrites: an existing target or a missing source returns false without copying.
    if (QFileInfo::exists(target) || !QFileInfo::exists(programFolder + fileName))
        return false;
    return QFile::copy(programFolder + fileName, target);
}

bool ZK_LoadTextFileLines(QString& text, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    text = QString::fromUtf8(file.readAll());
    // Windows line ends become single newlines, so callers can split on '\n' alone.
    text.replace("\r\n", "\n");
    return true;
}

QStringList FindFilesRecursive(const QString& folder, const QString& mask,
                               const QStringList& ignorePatterns)
{
    QStringList found;
    QDirIterator it(folder, {mask}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        bool ignored = false;
        for (const QString& pattern : ignorePatterns)
            ignored = ignored || path.contains(pattern);
        if (!ignored)
            found << path;
    }
    // Sorting makes the result independent of the directory iteration order.
    found.sort();
    return found;
}

QRect ZK_GetDesktopRect()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    // The virtual geometry spans every screen of the primary screen's virtual desktop. With no
    // screen an empty rectangle is returned.
    return screen ? screen->virtualGeometry() : QRect();
}

void ZK_RestoreTopMosts(bool) {}

void ShowMessage(const QString& text)
{
    // When the environment variable names a file, each message is also appended there before the
    // box is shown.
    const QString log = qEnvironmentVariable("VISTALOOM_DEBUG_LOG");
    if (!log.isEmpty()) {
        QFile file(log);
        if (file.open(QIODevice::Append))
            file.write(("Message: " + text + "\n").toUtf8());
    }
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text,
                    QMessageBox::Ok);
    // PlainText keeps the message from being read as rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void ShellOpen(const QString& path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace pending

#include "platform/host_window.h"

#include <QWindow>

namespace pending {

bool ZK_EmbedWindowInParent(QWidget* child, WId parent)
{
    if (child == nullptr)
        return false;
    // Only the latest foreign window wrapper is kept; the previous one is deleted before the child
    // moves into the new parent.
    static QWindow* host = nullptr;
    child->hide();
    child->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // winId() forces a native window, so windowHandle() below is not null.
    child->winId();
    delete host;
    host = QWindow::fromWinId(parent);
    child->windowHandle()->setParent(host);
    // The child fills the host only when QueryHostWindow reports a valid size; otherwise it keeps
    // its geometry.
    const QSize size = QueryHostWindow(parent).size;
    if (size.isValid())
        child->setGeometry(0, 0, size.width(), size.height());
    child->show();
    return true;
}

} // namespace pending
