// File, folder and path helpers on std::string (UTF-8 paths). No state; failures are results.
//
// Paths follow platform/path_rules.h: "/" separates, a path "with a drive" is an absolute path,
// and a network path begins with "//" or "\\". Folder texts produced here end in "/" where the
// function says so; the functions that normalise folder texts accept "\" as well as "/".
#pragma once

#include <string>

// The path begins with two slashes or two backslashes.
bool ZK_IsUncPath(const std::string& path);
// True for paths the program does not look up: network paths and relative paths.
bool ZK_ShouldSkipFileCheck(const std::string& path);
// True without asking for relative and network paths; otherwise true for an existing non-folder.
bool ZK_FileExists(const std::string& path);
// False for network paths; otherwise true for an existing folder.
bool ZK_FolderExists(const std::string& path);

// Copies a file, replacing an existing target.
bool ZK_CopyFile(const std::string& from, const std::string& to);
bool ZK_DeleteFile(const std::string& path);
bool ZK_UnlinkFile(const std::string& path);
// Creates every missing folder along the path; true when the whole path exists afterwards.
bool ZK_CreateDirectoryPath(const std::string& path);

// The text after the last "/" or "\" that is not the final character ("a/b/" gives "b/").
std::string ZK_ExtractFileName(const std::string& path);
// The text before the last "/" or "\", not counting a final one; the path itself when there is
// none.
std::string ZK_ExtractParentPath(const std::string& path);
// Every "\" becomes "/", then one final "/" is removed (a lone "/" stays: it is the root folder).
void ZK_NormalizeFolderPath(std::string& path);
// Ends a non-empty folder text in "/" (a final "\" becomes "/").
void ZK_EnsureTrailingBackslash(std::string& path);
// Removes one final "/" or "\" from a text of at least two characters.
void ZK_StripTrailingSlash(std::string& path);
// The ASCII-lower-cased path is longer than `ending` and ends with it.
bool ZK_PathEndsWith(const std::string& path, const std::string& ending);
// Whether the path, normalised, equals an entry of the "|"-separated list. Letter case counts, as
// it does in Linux file names (Windows compared lower-cased).
bool ZK_IsPathInList(const std::string& path, const std::string& list);

// The program folder, or its sub-folder, always with a final "/".
std::string ZK_GetProgramFolder(const std::string& subFolder = {});
void ZK_SetCurrentDirToProgramFolder(const std::string& subFolder = {});

// One text value under HKEY_LOCAL_MACHINE, read from the registry key file; empty when missing.
std::string ZK_RegReadString(const std::string& keyPath, const std::string& valueName);
