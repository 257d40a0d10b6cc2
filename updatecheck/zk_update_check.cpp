#include "updatecheck/zk_update_check.h"

#include "utility/zk_files.h"
#include "utility/zk_placeholders.h"

#include <fstream>

bool ZK_WriteUpdaterRedirectFile(const std::string& programName, const std::string& programFolder)
{
    std::string base = "%COMMONAPPDATA%/Quazelworks/RaDirarov/";
    ZK_LaunchFileReplaceEnvVars(base);
    std::string folderText = programFolder;
    ZK_StripTrailingSlash(folderText);
    const std::string folder = base + "RedirectFiles/";
    if (!ZK_CreateDirectoryPath(folder))
        return false;
    std::ofstream file(folder + programName + ".qzupdateredirect", std::ios::binary | std::ios::trunc);
    if (!file)
        return false;
    file << folderText;
    file.close();
    return !file.fail();
}
