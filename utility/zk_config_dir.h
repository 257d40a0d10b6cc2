// Where the program keeps its settings: the configuration folder chosen from the control file
// "ConfigDir.ini" (else "ConfigDir_Default.ini") in the program folder, and the helpers around it.
// Folder texts end in "/".
#pragma once

#include <string>

// Chooses the configuration folder into `configDir` (ending in "/"); `exeFolder` empty means the
// program folder. The default is the program folder for a portable installation, else the
// documents folder followed by `subPath`. A CONFIGDIR value replaces it: placeholders expanded,
// "." and "./x" (or ".\x") relative to the program folder, and a value that ends in a folder word
// ("%APPDATA%") gets `subPath` unless it names `appName` already. A folder that cannot be created
// (with `create`) falls back to the default; one that cannot be written to the documents folder
// followed by `subPath`. `portable` tells whether the control file asks for a portable
// installation. True when the chosen folder can be written.
bool ZK_GetConfigDirectory(std::string exeFolder, std::string& configDir, bool create, const std::string& appName,
                           const std::string& subPath, bool& portable);
// The value of the first line "key=value" of a control file whose key is exactly `key`; lines
// shorter than 3 bytes or beginning "//" do not count. False (and an empty value) when the file
// cannot be read or holds no such line.
bool ZK_ReadKeyValueFromFile(const std::string& filePath, const std::string& key, std::string& value);
// Whether a new file can be created in the folder (probed with a fresh, uniquely named file).
bool ZK_IsFolderWritable(const std::string& folder);
// The probe's name before its six random characters. The probe is locked for as long as it
// exists, so one that nobody holds was left by a kill (ZK_RemoveStaleTempFiles removes it).
inline constexpr const char* kWritabilityProbePrefix = "testing_configdir_writability.dat.";
// Seeds the configuration folder with the program folder's copy of a data file; an existing copy
// in the configuration folder is never overwritten. The copy appears whole or not at all. False
// only when a needed copy failed.
bool ZK_CopyDataFileToConfigDir(std::string exeFolder, const std::string& fileName, std::string configDir, bool create);
// Deletes the copy that Windows' file virtualisation keeps of a file under the program files
// folder. Such copies do not exist here, so this finds nothing unless a user made that folder.
bool ZK_RemoveVirtualStoreCopy(const std::string& path);
// The operating system's major version is 6 or higher: always true here.
bool ZK_OSIsVistaOrLater();
