// A host-window fake for tests under the offscreen platform, where foreign windows do not exist:
// installs itself for its lifetime; hosts are added with a size and a visibility.
#pragma once

#include <map>

#include "platform/host_window.h"

namespace vl::test {

class FakeHostWindows final : public HostWindows
{
public:
    struct Host
    {
        WindowSize size;
        bool visible = true;
    };

    FakeHostWindows() : previous_(InstallHostWindows(this)) {}
    ~FakeHostWindows() override { InstallHostWindows(previous_); }
    FakeHostWindows(const FakeHostWindows&) = delete;
    FakeHostWindows& operator=(const FakeHostWindows&) = delete;

    std::optional<WindowSize> ClientSize(NativeWindowId host) override
    {
        auto found = hosts.find(host);
        if (found == hosts.end())
            return std::nullopt;
        return found->second.size;
    }
    bool IsVisible(NativeWindowId host) override
    {
        auto found = hosts.find(host);
        return found != hosts.end() && found->second.visible;
    }

    std::map<NativeWindowId, Host> hosts;

private:
    HostWindows* previous_;
};

} // namespace vl::test
