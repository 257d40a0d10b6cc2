// A host window of another program (the screensaver preview area) named by its X11 window id.
// The program asks the X server through Qt's xcb connection; tests under the offscreen platform,
// where foreign windows do not exist, install a fake.
#pragma once

#include <cstdint>
#include <optional>

namespace vl {

using NativeWindowId = std::uint64_t; // an X11 window id; 0 means none

struct WindowSize
{
    int width = 0;
    int height = 0;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

class HostWindows
{
public:
    virtual ~HostWindows() = default;
    // The size of the host's inside; nothing when the host does not exist (any more).
    virtual std::optional<WindowSize> ClientSize(NativeWindowId host) = 0;
    // True while the host and all its ancestors are mapped; false for a host that no longer exists.
    virtual bool IsVisible(NativeWindowId host) = 0;
};

// The installed implementation; the X11 one (vl_platform_qt) when none is installed.
HostWindows& CurrentHostWindows();
// Installs `windows` (nullptr: the X11 one) and returns what was installed before (nullptr for the
// X11 one). The caller keeps ownership.
HostWindows* InstallHostWindows(HostWindows* windows);

} // namespace vl
