// The update check as the program runs it: downloads through libcurl, the updater tool started
// with posix_spawn, and the Qt result dialog.
#pragma once

#include "updatecheck/update_seams.h"

namespace vl::update {

const UpdateCheckSeams& DesktopUpdateCheckSeams();

} // namespace vl::update
