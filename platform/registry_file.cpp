/*
 * Looks up a machine-wide value in an INI-style file that stands in for the registry, at a path an
 * environment variable can replace. The key path becomes a section under HKEY_LOCAL_MACHINE. The
 * file is scanned line by line: headers and value names compare without regard to ASCII case,
 * blanks are trimmed, and lines starting with ';' or '#' are skipped.
 */
#include "platform/registry_file.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace vl {
namespace {

std::string TrimBlanks(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

std::string RegistryKeyFilePath()
{
    const char* path = std::getenv("VISTALOOM_REGISTRY_FILE");
    if (path != nullptr && path[0] != '\0')
        return path;
    return "/etc/xdg/Quazelworks/registry.ini";
}

std::string ReadMachineRegistryString(const std::string& keyPath, const std::string& valueName)
{
    std::string key = keyPath;
    while (!key.empty() && key.front() == '\\')
        key.erase(0, 1);
    while (!key.empty() && key.back() == '\\')
        key.pop_back();
    const std::string section = "HKEY_LOCAL_MACHINE\\" + key;

    std::ifstream file(RegistryKeyFilePath(), std::ios::binary);
    std::string line;
    bool inSection = false;
    bool firstLine = true;
    while (std::getline(file, line)) {
        if (firstLine && line.starts_with("\xEF\xBB\xBF"))
            line.erase(0, 3);
        firstLine = false;
        line = TrimBlanks(line);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // A header without its closing bracket leaves the following lines outside any section
            // until the next valid header.
            inSection = line.back() == ']' && EqualsIgnoringAsciiCase(line.substr(1, line.size() - 2), section);
            continue;
        }
        size_t equals = line.find('=');
        if (!inSection || equals == std::string::npos)
            continue;
        // The first matching name in a matching section wins; a missing file, section or value
        // gives an empty string.
        if (EqualsIgnoringAsciiCase(TrimBlanks(line.substr(0, equals)), valueName))
            return TrimBlanks(line.substr(equals + 1));
    }
    return {};
}

} // namespace vl
