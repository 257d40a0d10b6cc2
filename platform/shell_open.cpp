/*
 * Opens local files and web addresses through a replaceable launcher. Document paths are made
 * absolute and sent as percent-encoded file URLs; web text must first pass the http/https check.
 * Both go to the installed launcher, or to one backed by QDesktopServices when none is installed.
 */
#include "platform/shell_open.h"

#include <QDesktopServices>
#include <QFile>

#include <cstdlib>
#include <unistd.h>

namespace vl {

namespace {

class DesktopLauncher final : public UrlLauncher
{
public:
    bool Launch(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

UrlLauncher* installed = nullptr;

} // namespace

UrlLauncher& CurrentUrlLauncher()
{
    static DesktopLauncher desktop;
    // An installed launcher takes precedence; the desktop one is built on first use and lasts for
    // the process.
    return installed ? *installed : desktop;
}

UrlLauncher* InstallUrlLauncher(UrlLauncher* launcher)
{
    UrlLauncher* previous = installed;
    installed = launcher;
    return previous;
}

bool IsWebPageAddress(const QString& address)
{
    // Addresses without a host are refused before the scheme is checked, so "http:foo" or
    // "mailto:x" gives false.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool ShellOpenDocument(const std::string& path)
{
    if (path.empty())
        return false;
    QByteArray absolute = QByteArray::fromStdString(path);
    if (!absolute.startsWith('/')) {
        // A relative "a.txt" run from /home/u becomes /home/u/a.txt; getcwd with a null buffer
        // allocates it, hence the free.
        char* folder = getcwd(nullptr, 0);
        if (folder == nullptr)
            return false;
        absolute.prepend(QByteArray(folder) + '/');
        free(folder);
    }
    // Percent-encoded from the bytes: a QString path would turn a byte that is no UTF-8 into a
    // replacement character and name another file.
    return CurrentUrlLauncher().Launch(QUrl::fromEncoded("file://" + absolute.toPercentEncoding("/")));
}

bool ShellOpenDocument(const QString& path)
{
    return ShellOpenDocument(QFile::encodeName(path).toStdString());
}

bool ShellOpenWebPage(const QString& address)
{
    if (!IsWebPageAddress(address))
        return false;
    return CurrentUrlLauncher().Launch(QUrl(address.trimmed(), QUrl::StrictMode));
}

} // namespace vl
