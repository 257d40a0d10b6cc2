// No updater tool is supported yet: nothing is written.
#include "updatecheck/zk_update_check.h"

bool ZK_WriteUpdaterRedirectFile(const std::string&, const std::string&)
{
    return false;
}
