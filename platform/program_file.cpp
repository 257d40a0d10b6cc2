#include "platform/program_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vl {
namespace {

std::mutex programFileMutex;
std::string programFile; // guarded by programFileMutex; empty until known

std::string CurrentFolder()
{
    std::vector<char> buffer(PATH_MAX);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// Joins a relative start path to the current folder and drops "." components and doubled
// slashes; ".." stays, since folding it away would be wrong where a component is a link.
std::string MakeAbsolute(std::string_view path)
{
    std::string joined = path.starts_with('/') ? std::string(path) : CurrentFolder() + "/" + std::string(path);
    std::string result;
    size_t start = 0;
    while (start <= joined.size()) {
        size_t end = joined.find('/', start);
        if (end == std::string::npos)
            end = joined.size();
        std::string_view component(joined.data() + start, end - start);
        if (!component.empty() && component != ".") {
            result += '/';
            result += component;
        }
        start = end + 1;
    }
    return result.empty() ? "/" : result;
}

bool IsExecutableFile(const std::string& path)
{
    struct stat info
    {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A bare name was found through PATH by the shell; look it up the same way.
std::string SearchPath(const std::string& name)
{
    const char* pathVariable = std::getenv("PATH");
    std::string_view folders = pathVariable ? pathVariable : "";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string_view::npos)
            end = folders.size();
        std::string folder(folders.substr(start, end - start));
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (IsExecutableFile(candidate))
            return MakeAbsolute(candidate);
        start = end + 1;
    }
    return {};
}

std::string PathFromStartName(const char* startName)
{
    if (startName == nullptr || *startName == '\0')
        return {};
    std::string name = startName;
    if (name.find('/') != std::string::npos)
        return MakeAbsolute(name);
    return SearchPath(name);
}

std::string PathFromKernel()
{
    // The file name handed to execve: a link keeps its own name here, unlike /proc/self/exe.
    auto execName = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    std::string path = PathFromStartName(execName);
    if (!path.empty())
        return path;
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return {};
        if (static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

void InitProgramFilePath(const char* argv0)
{
    std::string path = PathFromStartName(argv0);
    if (path.empty())
        path = PathFromKernel();
    std::lock_guard lock(programFileMutex);
    programFile = path;
}

std::string ProgramFilePath()
{
    std::lock_guard lock(programFileMutex);
    if (programFile.empty())
        programFile = PathFromKernel();
    return programFile;
}

void SetProgramFilePath(const std::string& path)
{
    std::lock_guard lock(programFileMutex);
    programFile = path.empty() ? std::string() : MakeAbsolute(path);
}

} // namespace vl
