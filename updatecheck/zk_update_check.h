// The update check's entry points used by the shell.
#pragma once

#include <string>

// Writes the updater redirect file "<programName>.qzupdateredirect" under the common application
// data folder, holding the program folder without its final "/", so that the maker's updater tool
// can find the program. False when the folder or the file could not be written.
bool ZK_WriteUpdaterRedirectFile(const std::string& programName, const std::string& programFolder);
