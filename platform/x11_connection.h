// Qt's own connection to the X server, for the few requests Qt has no call for.
#pragma once

struct xcb_connection_t;

namespace vl {

// Null before the application exists and where the program does not run on X11 (the offscreen
// platform of tests).
xcb_connection_t* QtX11Connection();

} // namespace vl
