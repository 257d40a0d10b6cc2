/*
 * Decides whether a host string names this machine without any DNS lookup. A numeric address is
 * checked against loopback and against the interface addresses from getifaddrs. Any other text is
 * compared, without regard to case, with localhost and with the name from gethostname.
 */
#include "platform/local_host.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>

namespace {

bool SameName(const std::string& a, const std::string& b)
{
    // An empty name never matches, so a host name the system failed to give cannot match anything.
    return !a.empty() && a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// A numeric address: 4 bytes (IPv4) or 16 (IPv6, with IPv4-mapped ones given as their IPv4).
std::optional<std::string> NumericAddress(const std::string& text)
{
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return std::string(reinterpret_cast<const char*>(&v4), sizeof v4);
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1)
        return std::nullopt;
    if (IN6_IS_ADDR_V4MAPPED(&v6))
        return std::string(reinterpret_cast<const char*>(&v6) + 12, 4);
    return std::string(reinterpret_cast<const char*>(&v6), sizeof v6);
}

bool IsLoopback(const std::string& address)
{
    // Any 127.x.y.z counts as loopback; a 16-byte address only when it equals ::1.
    if (address.size() == 4)
        return static_cast<unsigned char>(address[0]) == 127;
    return address == std::string(reinterpret_cast<const char*>(&in6addr_loopback), sizeof in6addr_loopback);
}

bool IsInterfaceAddress(const std::string& address)
{
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return false;
    bool found = false;
    // The loop stops at the first match. Entries without an address are skipped, and a family is
    // compared only with an address of its own length.
    for (const ifaddrs* entry = interfaces; entry != nullptr && !found; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr)
            continue;
        if (entry->ifa_addr->sa_family == AF_INET && address.size() == 4) {
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            found = std::memcmp(&v4->sin_addr, address.data(), 4) == 0;
        } else if (entry->ifa_addr->sa_family == AF_INET6 && address.size() == 16) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            found = std::memcmp(&v6->sin6_addr, address.data(), 16) == 0;
        }
    }
    freeifaddrs(interfaces);
    return found;
}

} // namespace

namespace vl {

bool IsThisMachine(const std::string& host)
{
    if (host.empty())
        return false;
    if (const std::optional<std::string> address = NumericAddress(host))
        return IsLoopback(*address) || IsInterfaceAddress(*address);
    if (SameName(host, "localhost"))
        return true;
    char name[256] = {};
    // One byte is held back, so the zeroed buffer stays terminated even if a long host name is cut
    // short.
    if (gethostname(name, sizeof name - 1) != 0)
        return false;
    const std::string own = name;
    // For the name box.lan, both box.lan and box match; with no dot, find gives npos and substr
    // keeps the whole name.
    return SameName(host, own) || SameName(host, own.substr(0, own.find('.')));
}

} // namespace vl
