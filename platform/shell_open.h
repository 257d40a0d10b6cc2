// The shell's "open" action: a document with the program the desktop associates with it, or a web
// page in the browser. Web pages are opened only for http and https addresses, so a text read from
// a file can never start a program. The desktop (QDesktopServices) does the launching; tests
// install a recording launcher in its place.
#pragma once

#include <QString>
#include <QUrl>

#include <string>

namespace vl {

class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;
    // Hands the address to the desktop; false when it could not.
    virtual bool Launch(const QUrl& url) = 0;
};

// The installed launcher (the desktop's when none is installed).
UrlLauncher& CurrentUrlLauncher();
// Installs `launcher` (nullptr: the desktop's) and returns what was installed before. The caller
// keeps ownership.
UrlLauncher* InstallUrlLauncher(UrlLauncher* launcher);

// True for an absolute http or https address with a host.
bool IsWebPageAddress(const QString& address);

// A local file or folder; false for an empty path or when the desktop could not open it. The
// path is bytes, as the file system has them: a name that is no UTF-8 reaches the desktop intact.
bool ShellOpenDocument(const std::string& path);
bool ShellOpenDocument(const QString& path);
// An http or https address; false for any other text or when the desktop failed.
bool ShellOpenWebPage(const QString& address);

} // namespace vl
