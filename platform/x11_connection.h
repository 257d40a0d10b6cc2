// Qt's own connection to the X server, for the few requests Qt has no call for.
#pragma once

#include <string>

struct xcb_connection_t;

namespace vl {

// Null before the application exists and where the program does not run on X11 (the offscreen
// platform of tests).
xcb_connection_t* QtX11Connection();

// The name of the X display that Qt's connection shows on, as X names it (":0", "host:10.0");
// empty where there is no such connection.
std::string QtX11DisplayName();

} // namespace vl
