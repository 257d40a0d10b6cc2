#include "updatecheck/zk_update_check.h"

#include "dynamicquotes/command_words.h"
#include "updatecheck/own_update_check.h"
#include "utility/zk_files.h"
#include "utility/zk_placeholders.h"

namespace {

constexpr const char* kUpdaterUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\RaDirarov_is1";

std::string NormalisedScanFolder(std::string folder)
{
    ZK_StripTrailingSlash(folder);
    if (folder.empty() || folder == ".")
        return ZK_GetProgramFolder();
    if (folder == "..")
        return ZK_ExtractParentPath(ZK_GetProgramFolder());
    return folder;
}

// Where the redirect files of the maker's programs live, ending in "/".
std::string RedirectFolder()
{
    std::string base = "%COMMONAPPDATA%/Quazelworks/RaDirarov/";
    ZK_LaunchFileReplaceEnvVars(base);
    return base + "RedirectFiles/";
}

} // namespace

bool ZK_CheckForUpdates(const vl::update::UpdateCheckSeams& seams, std::string programName, std::string programFolder,
                        std::string updaterHint, std::string options, std::string caption, bool forceDirectCheck)
{
    std::string tool = ZK_FindUpdaterTool(programFolder, updaterHint);
    const std::string folder = NormalisedScanFolder(programFolder);

    // The tool gets the caller's words, then its own switches, the folder as one word of its own.
    std::vector<std::string> arguments = SplitCommandWords(options);
    arguments.insert(arguments.end(), {"-check", "-closexits", "-scandir=" + folder});
    if (!options.empty())
        options += ' ';
    options += "-check -closexits \"-scandir=" + folder + "\"";

    if (caption == "a")
        caption = programName.empty() ? "Update Check" : "Update Check for: " + programName;
    if (forceDirectCheck)
        tool.clear();
    if (tool.empty()) {
        ZK_CheckForUpdatesDirect(seams, programName, folder, caption, options);
        return false;
    }
    // Whether the tool really started is not looked at: the check counts as handed over.
    seams.toolStarter.Start(tool, arguments, folder);
    return true;
}

std::string ZK_FindUpdaterTool(const std::string& folder, const std::string& hint)
{
    std::string tool = ZK_FindUpdaterToolFile(folder, hint, "RiDezodira.exe");
    if (tool.empty())
        tool = ZK_FindUpdaterToolFile(folder, hint, "radirarov.exe");
    return tool;
}

std::string ZK_FindUpdaterToolFile(const std::string& folder, const std::string& hint, const std::string& fileName)
{
    if (!hint.empty()) {
        if (ZK_FileExists(hint))
            return hint;
        if (ZK_FileExists(hint + "/" + fileName))
            return hint + "/" + fileName;
    }
    // The install folder's own final "/" is relied on: without it the name runs into the folder's.
    const std::string installFolder = ZK_RegReadString(kUpdaterUninstallKey, "InstallLocation");
    if (!installFolder.empty() && ZK_FileExists(installFolder + fileName))
        return installFolder + fileName;
    if (!folder.empty() && ZK_FileExists(folder + "/" + fileName))
        return folder + "/" + fileName;
    return {};
}

std::string ZK_UpdaterRedirectFile(const std::string& programName)
{
    return RedirectFolder() + programName + ".qzupdateredirect";
}

bool ZK_WriteUpdaterRedirectFile(const std::string& programName, const std::string& programFolder)
{
    std::string folderText = programFolder;
    ZK_StripTrailingSlash(folderText);
    if (!ZK_CreateDirectoryPath(RedirectFolder()))
        return false;
    const std::string file = ZK_UpdaterRedirectFile(programName);
    // Asked for at every start, which mostly finds the file as it should be: then nothing is
    // written and nothing waits for the disk.
    std::string held;
    if (ZK_ReadFileHead(file, folderText.size() + 1, held) && held == folderText)
        return true;
    // A full disk or a kill must not leave it empty or cut short.
    return ZK_WriteFileAtomically(file, folderText, 0644) == 0;
}
