// The update check's entry points used by the shell.
#pragma once

#include <string>

// Writes the updater redirect file that names the program folder.
bool ZK_WriteUpdaterRedirectFile(const std::string& programName, const std::string& programFolder);
