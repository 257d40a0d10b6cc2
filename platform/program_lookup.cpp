/*
 * Resolves a bare program name to an executable regular file of that name in the running program's
 * own folder, and leaves any other name unchanged.
 */
#include "platform/program_lookup.h"

#include "platform/program_file.h"

#include <sys/stat.h>
#include <unistd.h>

namespace vl {

std::string ProgramToStart(const std::string& name)
{
    // "." and ".." would name folders, not files.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return name;
    const std::string programFile = ProgramFilePath();
    const std::size_t separator = programFile.rfind('/');
    if (separator == std::string::npos)
        return name;
    const std::string beside = programFile.substr(0, separator + 1) + name;
    struct stat info
    {};
    if (stat(beside.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(beside.c_str(), X_OK) == 0)
        return beside;
    return name;
}

} // namespace vl
