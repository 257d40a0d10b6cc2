#include "utility/zk_files_qt.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/path_rules.h"
#include "platform/qt_strings.h"
#include "utility/zk_files.h"
#include "utility/zk_text_qt.h"

namespace {

constexpr std::size_t kFileHeadLimit = 128000;

std::optional<std::string> ReadBytes(const QString& path, std::size_t limit)
{
    std::ifstream file(vl::ToStdString(path), std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string bytes;
    std::vector<char> chunk(65536);
    while (bytes.size() < limit && file) {
        file.read(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), limit - bytes.size())));
        bytes.append(chunk.data(), static_cast<std::size_t>(file.gcount()));
    }
    if (file.bad())
        return std::nullopt;
    return bytes;
}

// The name under which `name` is stored in `folder`: itself where the folder holds it exactly,
// else the entry that a case-insensitive file system matched. Nothing when it does not exist.
std::optional<std::string> StoredName(const std::string& folder, const std::string& name)
{
    std::string path = folder.empty() ? name : folder + vl::kPathSeparator + name;
    struct stat info
    {};
    if (lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    if (name == "." || name == "..")
        return name;
    DIR* directory = opendir(folder.empty() ? "." : folder.c_str());
    if (directory == nullptr)
        return name;
    std::optional<std::string> caseFolded;
    const QString wanted = vl::ToQString(name);
    while (const dirent* entry = readdir(directory)) {
        if (name == entry->d_name) {
            closedir(directory);
            return name;
        }
        if (!caseFolded && wanted.compare(vl::ToQString(entry->d_name), Qt::CaseInsensitive) == 0)
            caseFolded = entry->d_name;
    }
    closedir(directory);
    return caseFolded ? caseFolded : name;
}

} // namespace

void ZK_SplitPath(const QString& path, QString& folder, QString& name, QString& extension)
{
    folder = path;
    ZK_SplitAtLastDelimiter(folder, name, QString(vl::kPathSeparator), false);
    extension.clear();
    if (name.startsWith('.')) {
        extension = name.mid(1);
        name.clear();
        return;
    }
    ZK_SplitAtLastDelimiter(name, extension, QStringLiteral("."), false);
    if (name.isEmpty()) {
        name = extension;
        extension.clear();
    }
}

void ZK_SplitLaunchString(const QString& commandLine, QString& program, QString& arguments)
{
    QString prefix = commandLine;
    QString cut;
    while (!ZK_FileExists(vl::ToStdString(prefix))) {
        if (!ZK_SplitAtLastDelimiter(prefix, cut, QStringLiteral(" "), false))
            break;
    }
    if (prefix.isEmpty() || prefix == commandLine) {
        program = commandLine;
        arguments.clear();
        return;
    }
    program = prefix;
    arguments = commandLine.mid(prefix.size() + 1);
}

QString ZK_ExtractFileExtNoDot(const QString& path)
{
    const qsizetype dot = path.lastIndexOf('.');
    if (dot < 0 || dot < path.lastIndexOf(vl::kPathSeparator))
        return {};
    return path.mid(dot + 1);
}

QString ZK_ExpandToLongPath(const QString& path)
{
    const std::string text = vl::ToStdString(path);
    if (vl::IsNetworkPath(text))
        return path;
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(vl::kPathSeparator, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            components.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    const bool absolute = vl::HasDrive(text);
    std::string built;
    std::size_t resolved = 0;
    for (; resolved < components.size(); ++resolved) {
        std::string folder = absolute && built.empty() ? std::string(1, vl::kPathSeparator) : built;
        std::optional<std::string> stored = StoredName(folder, components[resolved]);
        if (!stored)
            break;
        if (absolute || !built.empty())
            built += vl::kPathSeparator;
        built += *stored;
    }
    if (resolved == 0)
        return path;
    for (std::size_t i = resolved; i < components.size(); ++i)
        built += vl::kPathSeparator + components[i];
    return vl::ToQString(built);
}

bool ZK_LoadTextFileLines(QString& text, const QString& path)
{
    text.clear();
    std::optional<std::string> bytes = ReadBytes(path, std::string::npos);
    if (!bytes)
        return false;
    std::string lines;
    lines.reserve(bytes->size() + bytes->size() / 16);
    std::size_t start = 0;
    while (start < bytes->size()) {
        std::size_t end = bytes->find('\n', start);
        const bool hasLineEnd = end != std::string::npos;
        if (!hasLineEnd)
            end = bytes->size();
        std::size_t lineEnd = end;
        if (hasLineEnd && lineEnd > start && (*bytes)[lineEnd - 1] == '\r')
            --lineEnd;
        lines.append(*bytes, start, lineEnd - start);
        lines += "\r\n";
        start = end + 1;
    }
    text = vl::ToQString(lines);
    return true;
}

QString ZK_LoadFileHead(const QString& path)
{
    std::optional<std::string> bytes = ReadBytes(path, kFileHeadLimit);
    if (!bytes)
        return {};
    // Unsigned: a final non-ASCII letter is text, not a control byte.
    while (!bytes->empty() && static_cast<unsigned char>(bytes->back()) < 32)
        bytes->pop_back();
    const std::size_t nul = bytes->find('\0');
    if (nul != std::string::npos)
        bytes->erase(nul);
    return vl::ToQString(*bytes);
}
