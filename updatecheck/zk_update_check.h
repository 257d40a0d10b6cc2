// The one way into the update check. When the maker's updater tool is installed the check is
// handed to it; otherwise the program's own check runs. Every start that is not portable also
// writes the redirect file through which the tool finds the program.
#pragma once

#include "updatecheck/update_seams.h"

#include <string>

// Starts the updater tool on programFolder with the options in front of its own switches and
// returns true, or runs the own check (always when forceDirectCheck) and returns false. An empty
// or "." folder means the program's own folder, ".." its parent. A caption of "a" becomes
// "Update Check for: " and the program name.
bool ZK_CheckForUpdates(const vl::update::UpdateCheckSeams& seams, std::string programName, std::string programFolder,
                        std::string updaterHint, std::string options, std::string caption, bool forceDirectCheck);

// The tool's path: "RiDezodira.exe", else "radirarov.exe", by ZK_FindUpdaterToolFile; empty when
// neither is found.
std::string ZK_FindUpdaterTool(const std::string& folder, const std::string& hint);
// fileName looked for at the hint (a file or a folder), then in the tool's registered install
// folder, then in folder; the first that exists, or the empty text.
std::string ZK_FindUpdaterToolFile(const std::string& folder, const std::string& hint, const std::string& fileName);

// The updater redirect file's path: "<programName>.qzupdateredirect" in the folder "RedirectFiles"
// of the updater tool's folder under the common application data folder.
std::string ZK_UpdaterRedirectFile(const std::string& programName);
// Writes the updater redirect file "<programName>.qzupdateredirect" under the common application
// data folder, holding the program folder without its final "/", so that the maker's updater tool
// can find the program. False when the folder or the file could not be written.
bool ZK_WriteUpdaterRedirectFile(const std::string& programName, const std::string& programFolder);
