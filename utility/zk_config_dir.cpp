#include "utility/zk_config_dir.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "platform/path_rules.h"
#include "platform/windows_version.h"
#include "utility/zk_files.h"
#include "utility/zk_placeholders.h"
#include "utility/zk_text.h"

namespace {

constexpr char kControlFile[] = "ConfigDir.ini";
constexpr char kDefaultControlFile[] = "ConfigDir_Default.ini";

std::string DocumentsFolder()
{
    std::string folder = "%MYDOCUMENTS%";
    ZK_LaunchFileReplaceEnvVars(folder);
    ZK_EnsureTrailingBackslash(folder);
    return folder;
}

// The documents folder followed by the sub-path and a final "/".
std::string DocumentsSubFolder(const std::string& subPath)
{
    return DocumentsFolder() + subPath + vl::kPathSeparator;
}

// A "./name" or ".\name" folder value: relative to the program folder.
bool StartsWithDotSeparator(std::string_view value)
{
    return value.size() >= 2 && value[0] == '.' && vl::IsAnyPathSeparator(value[1]);
}

} // namespace

bool ZK_OSIsVistaOrLater()
{
    return vl::IsWindowsVersion6OrLater();
}

bool ZK_GetConfigDirectory(std::string exeFolder, std::string& configDir, bool create, const std::string& appName,
                           const std::string& subPath, bool& portable)
{
    if (exeFolder.empty())
        exeFolder = ZK_GetProgramFolder();
    ZK_EnsureTrailingBackslash(exeFolder);

    const std::string controlFile =
        ZK_FileExists(exeFolder + kControlFile) ? exeFolder + kControlFile : exeFolder + kDefaultControlFile;

    portable = false;
    std::string value;
    if (ZK_ReadKeyValueFromFile(controlFile, "PORTABLE", value) && value != "false" && value != "FALSE")
        portable = true;

    const std::string defaultFolder = (portable || !ZK_OSIsVistaOrLater()) ? exeFolder : DocumentsSubFolder(subPath);
    configDir = defaultFolder;

    std::string raw;
    // Windows allows no double quote in a file name: a quoted CONFIGDIR value names no folder that
    // can exist or be created, and so ends at the default folder.
    bool namesNoFolder = false;
    if (ZK_ReadKeyValueFromFile(controlFile, "CONFIGDIR", raw)) {
        namesNoFolder = raw.find('"') != std::string::npos;
        std::string folder = ZK_ExpandPlaceholders(raw);
        // A backslash written for Windows separates folders here too ("%APPDATA%\Mine").
        for (char& c : folder)
            if (c == '\\')
                c = vl::kPathSeparator;
        if (folder == ".")
            folder = exeFolder;
        else if (StartsWithDotSeparator(folder))
            folder = exeFolder + vl::kPathSeparator + folder.substr(2);
        ZK_ReplaceAll(folder, "%EXEDIR%", exeFolder, false);
        ZK_ReplaceAll(folder, "%APPDIR%", exeFolder, false);
        if (!folder.empty()) {
            configDir = folder;
            ZK_EnsureTrailingBackslash(configDir);
            // A value that is a bare folder word ("%APPDATA%") gets the program's own sub-folder.
            if (!raw.empty() && raw.back() == '%' && raw.find("%EXEDIR%") == std::string::npos &&
                raw.find("%APPDIR%") == std::string::npos && !appName.empty() &&
                configDir.find(appName) == std::string::npos)
                configDir += subPath + vl::kPathSeparator;
        }
    }

    if (create && (namesNoFolder || !ZK_FolderExists(configDir))) {
        if (!namesNoFolder)
            ZK_CreateDirectoryPath(configDir);
        if (namesNoFolder || !ZK_FolderExists(configDir))
            configDir = defaultFolder;
    }

    ZK_EnsureTrailingBackslash(configDir);
    if (ZK_IsFolderWritable(configDir))
        return true;

    configDir = DocumentsSubFolder(subPath);
    return ZK_IsFolderWritable(configDir);
}

bool ZK_ReadKeyValueFromFile(const std::string& filePath, const std::string& key, std::string& value)
{
    value.clear();
    std::ifstream file(filePath, std::ios::binary);
    if (!file)
        return false;
    std::string line;
    while (std::getline(file, line)) {
        // CR, LF and every other byte up to 32 end the line's text; compared unsigned, so that a
        // final non-ASCII letter stays.
        while (!line.empty() && static_cast<unsigned char>(line.back()) <= 32)
            line.pop_back();
        if (line.size() < 3 || line.starts_with("//"))
            continue;
        std::string lineKey;
        ZK_NextToken(line, lineKey, '=');
        if (lineKey == key) {
            value = line;
            return true;
        }
    }
    return false;
}

bool ZK_IsFolderWritable(const std::string& folder)
{
    if (folder.empty())
        return false;
    std::string probe = folder;
    ZK_EnsureTrailingBackslash(probe);
    probe += kWritabilityProbePrefix;
    // A new file that never opens an existing one or follows a link planted under the probe's
    // name, locked until its name is gone, as the start-up's clean-up of files left by a kill
    // expects.
    const int descriptor = ZK_CreateTempFile(probe);
    if (descriptor < 0)
        return false;
    ZK_DeleteFile(probe);
    close(descriptor);
    return true;
}

bool ZK_CopyDataFileToConfigDir(std::string exeFolder, const std::string& fileName, std::string configDir, bool create)
{
    if (exeFolder.empty())
        exeFolder = ZK_GetProgramFolder();
    ZK_EnsureTrailingBackslash(exeFolder);
    const std::string source = exeFolder + fileName;

    bool result = true;
    if (ZK_FileExists(source)) {
        ZK_EnsureTrailingBackslash(configDir);
        if (configDir != exeFolder) {
            if (!ZK_FolderExists(configDir) && create)
                ZK_CreateDirectoryPath(configDir);
            if (!ZK_FolderExists(configDir)) {
                result = false;
            } else {
                // A copy cut short (a full disk, a kill) would be taken for the user's settings
                // for good: it appears whole or not at all. Another copy of the program that
                // seeded it meanwhile keeps its file.
                const std::string target = configDir + fileName;
                if (!ZK_FileExists(target)) {
                    const int error = ZK_CopyFileAtomically(source, target, 0600, false);
                    result = error == 0 || error == EEXIST;
                }
            }
        }
    }
    ZK_RemoveVirtualStoreCopy(source);
    return result;
}

bool ZK_RemoveVirtualStoreCopy(const std::string& path)
{
    if (!ZK_OSIsVistaOrLater())
        return false;
    std::string programFiles = "%ProgramFiles%/";
    ZK_LaunchFileReplaceEnvVars(programFiles);
    const std::size_t at = path.find(programFiles);
    if (at == std::string::npos)
        return false;
    std::string virtualCopy =
        "%PROFILE%/AppData/Local/VirtualStore/Program Files/" + path.substr(at + programFiles.size());
    ZK_LaunchFileReplaceEnvVars(virtualCopy);
    if (!ZK_FileExists(virtualCopy))
        return false;
    return ZK_UnlinkFile(virtualCopy);
}
