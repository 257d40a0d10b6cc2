/*
 * Builds the set of update-check seams the program runs with. The downloader, tool starter and
 * result dialog are function-local statics, created on the first call and shared by every later
 * caller through the returned references.
 */
#include "updatecheck/desktop_update_seams.h"

#include "updatecheck/curl_downloader.h"
#include "updatecheck/tool_starter.h"
#include "updatecheck/update_result_dialog.h"

namespace vl::update {

const UpdateCheckSeams& DesktopUpdateCheckSeams()
{
    static CurlDownloader downloader;
    static SpawnToolStarter toolStarter;
    static QtUpdateResultDialog resultDialog;
    // The seams object is created after the three objects it refers to, so it is destroyed before
    // them.
    static const UpdateCheckSeams seams{downloader, toolStarter, resultDialog};
    return seams;
}

} // namespace vl::update
