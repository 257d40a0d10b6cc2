#include "platform/shell_open.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

bool IsWebPageAddress(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

namespace {

class DesktopShellOpen : public ShellOpen {
public:
    bool OpenDocument(const QString& path) override
    {
        if (path.isEmpty())
            return false;
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    }

    bool OpenWebPage(const QString& address) override
    {
        if (!IsWebPageAddress(address))
            return false;
        return QDesktopServices::openUrl(QUrl(address.trimmed(), QUrl::StrictMode));
    }
};

ShellOpen* replacement = nullptr;

}  // namespace

ShellOpen& TheShellOpen()
{
    static DesktopShellOpen desktop;
    return replacement ? *replacement : desktop;
}

void SetShellOpen(ShellOpen* shell)
{
    replacement = shell;
}
