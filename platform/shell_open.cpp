#include "platform/shell_open.h"

#include <QDesktopServices>
#include <QFileInfo>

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
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool ShellOpenDocument(const QString& path)
{
    if (path.isEmpty())
        return false;
    return CurrentUrlLauncher().Launch(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

bool ShellOpenWebPage(const QString& address)
{
    if (!IsWebPageAddress(address))
        return false;
    return CurrentUrlLauncher().Launch(QUrl(address.trimmed(), QUrl::StrictMode));
}

} // namespace vl
