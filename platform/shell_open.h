// The shell's "open" action: a document with the program the desktop associates with it, or a web
// page in the browser. Web pages are opened only for http and https addresses, so a text from a
// file can never start a program. Tests install a recorder in place of the desktop.
#pragma once

#include <QString>

class ShellOpen {
public:
    virtual ~ShellOpen() = default;
    // A local file or folder; false when the desktop could not open it.
    virtual bool OpenDocument(const QString& path) = 0;
    // An http or https address; false for any other text or when the desktop failed.
    virtual bool OpenWebPage(const QString& address) = 0;
};

// True for an absolute http or https address with a host.
bool IsWebPageAddress(const QString& address);

// The shell in use: the desktop's (QDesktopServices) unless a test replaced it.
ShellOpen& TheShellOpen();
// Replaces the shell in use; null puts the desktop's back. The caller keeps ownership.
void SetShellOpen(ShellOpen* shell);
