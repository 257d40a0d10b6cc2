// How Windows-style path tests map onto Linux paths: "/" separates, a path "with a drive" is an
// absolute path, and a network path begins with two slashes or two backslashes.
#pragma once

#include <string_view>

namespace vl {

inline constexpr char kPathSeparator = '/';

// True for "/" and, on input of folder texts written on Windows, "\".
inline constexpr bool IsAnyPathSeparator(char c)
{
    return c == '/' || c == '\\';
}

// A network path: "//server/share" or "\\server\share".
inline bool IsNetworkPath(std::string_view path)
{
    return path.size() >= 2 && ((path[0] == '/' && path[1] == '/') || (path[0] == '\\' && path[1] == '\\'));
}

// What the Windows code calls "has a drive letter": a local absolute path. Network paths have none.
inline bool HasDrive(std::string_view path)
{
    return !path.empty() && path[0] == '/' && !IsNetworkPath(path);
}

} // namespace vl
