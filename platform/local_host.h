// Whether a host, as an X display names its server, is this machine. Nothing is looked up in DNS
// (a start must not wait for a name server): only names and addresses this machine knows itself.
#pragma once

#include <string>

namespace vl {

// True for "localhost", every loopback address (127.0.0.0/8, ::1, also IPv4-mapped), this machine's
// host name (also its first label alone) and the addresses of its network interfaces. Names are
// compared without regard to case.
bool IsThisMachine(const std::string& host);

} // namespace vl
