#include "platform/special_folders.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace vl {
namespace {

std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// folder + "/" + name, without doubling the slash of the root folder; empty without a folder.
std::string Join(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return {};
    return WithoutTrailingSlash(folder) == "/" ? "/" + name : WithoutTrailingSlash(folder) + "/" + name;
}

// An XDG base folder variable; relative values are invalid and ignored, as the XDG rules say.
std::string XdgFolder(const char* variable, const char* homeRelativeDefault)
{
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/')
        return WithoutTrailingSlash(value);
    return Join(HomeFolder(), homeRelativeDefault);
}

// One entry of user-dirs.dirs: lines such as XDG_DOCUMENTS_DIR="$HOME/Documents". The value is
// either "$HOME/..." or an absolute path; anything else is not a valid entry.
std::string UserDirectory(const std::string& key, const char* homeRelativeDefault)
{
    std::string home = HomeFolder();
    std::ifstream file(XdgFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs", std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size() + 1, key + "=") != 0)
            continue;
        std::string value = line.substr(start + key.size() + 1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.pop_back();
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            continue;
        value = value.substr(1, value.size() - 2);
        if (value == "$HOME")
            return home;
        if (value.starts_with("$HOME/"))
            return WithoutTrailingSlash(Join(home, value.substr(6)));
        if (value.starts_with('/'))
            return WithoutTrailingSlash(value);
    }
    return Join(home, homeRelativeDefault);
}

} // namespace

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        return WithoutTrailingSlash(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr)
        return {};
    return WithoutTrailingSlash(found->pw_dir);
}

std::string SpecialFolderPath(int id)
{
    switch (id) {
    case csidl::kPersonal:
        return UserDirectory("XDG_DOCUMENTS_DIR", "Documents");
    case csidl::kMyPictures:
        return UserDirectory("XDG_PICTURES_DIR", "Pictures");
    case csidl::kAppData:
        return XdgFolder("XDG_CONFIG_HOME", ".config");
    case csidl::kLocalAppData:
    case csidl::kCommonAppData: // per user: a shared writable folder invites link attacks
        return XdgFolder("XDG_DATA_HOME", ".local/share");
    case csidl::kInternetCache:
        return XdgFolder("XDG_CACHE_HOME", ".cache");
    case csidl::kStartMenu:
        return Join(XdgFolder("XDG_DATA_HOME", ".local/share"), "applications");
    case csidl::kProfile:
        return HomeFolder();
    case csidl::kProgramFiles:
    case csidl::kProgramFilesX86:
        return "/opt";
    default: // the system folder, the favourites and the computer folder have no place here
        return {};
    }
}

} // namespace vl
