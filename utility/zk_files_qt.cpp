/*
 * Gives the QString side of the file helpers: most functions convert to std::string, call their
 * twin in utility/zk_files.h and convert the result back. ZK_SplitPath and ZK_ExtractFileExtNoDot
 * work on the text alone. ZK_ExpandToLongPath splits a path at separators and asks StoredName, one
 * component after another, for the stored spelling of each. It stops at the first component that
 * does not exist.
 */
#include "utility/zk_files_qt.h"

#include <dirent.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/path_rules.h"
#include "platform/qt_strings.h"
#include "utility/zk_files.h"
#include "utility/zk_text_qt.h"

namespace {

// The name under which `name` is stored in `folder`: itself where the folder holds it exactly,
// else the entry that a case-insensitive file system matched. Nothing when it does not exist.
std::optional<std::string> StoredName(const std::string& folder, const std::string& name)
{
    // An empty folder means the name is looked up relative to the current directory.
    std::string path = folder.empty() ? name : folder + vl::kPathSeparator + name;
    struct stat info
    {};
    // lstat looks at a link itself, so a dangling link still counts as existing and links are not
    // followed.
    if (lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    if (name == "." || name == "..")
        return name;
    DIR* directory = opendir(folder.empty() ? "." : folder.c_str());
    // The name exists (lstat succeeded), so when the folder cannot be listed it is kept as given.
    if (directory == nullptr)
        return name;
    std::optional<std::string> caseFolded;
    const QString wanted = vl::ToQString(name);
    while (const dirent* entry = readdir(directory)) {
        // An exact entry wins even over an earlier case-insensitive one, so a folder holding both
        // "A" and "a" keeps the given spelling.
        if (name == entry->d_name) {
            closedir(directory);
            return name;
        }
        // Only the first case-insensitive match is kept.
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
    // A leading dot makes the rest the extension: ".profile" gives an empty name and extension
    // "profile".
    if (name.startsWith('.')) {
        extension = name.mid(1);
        name.clear();
        return;
    }
    ZK_SplitAtLastDelimiter(name, extension, QStringLiteral("."), false);
    // An empty name here means the whole text went to the extension side, so it is moved back:
    // "readme" stays a name with no extension.
    if (name.isEmpty()) {
        name = extension;
        extension.clear();
    }
}

void ZK_SplitLaunchString(const QString& commandLine, QString& program, QString& arguments)
{
    std::string programBytes, argumentBytes;
    ZK_SplitLaunchString(vl::ToStdString(commandLine), programBytes, argumentBytes);
    program = vl::ToQString(programBytes);
    arguments = vl::ToQString(argumentBytes);
}

QString ZK_ExtractFileExtNoDot(const QString& path)
{
    const qsizetype dot = path.lastIndexOf('.');
    // A dot before the last separator belongs to a folder: "/a.b/c" has its dot at 2 and its
    // separator at 4, which gives empty.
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
    // `<=` collects the text after the last separator. Empty pieces from a leading, doubled or
    // final "/" are skipped.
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
        // The first component of an absolute path is looked up in "/". A relative one is looked up
        // in the current directory.
        std::string folder = absolute && built.empty() ? std::string(1, vl::kPathSeparator) : built;
        std::optional<std::string> stored = StoredName(folder, components[resolved]);
        if (!stored)
            break;
        if (absolute || !built.empty())
            built += vl::kPathSeparator;
        built += *stored;
    }
    // Once anything resolved, the rebuilt text has single separators and no final one: "/tmp//x/",
    // with both components existing, gives "/tmp/x".
    if (resolved == 0)
        return path;
    for (std::size_t i = resolved; i < components.size(); ++i)
        built += vl::kPathSeparator + components[i];
    return vl::ToQString(built);
}

bool ZK_LoadTextFileLines(QString& text, const QString& path)
{
    std::string lines;
    // No limit is passed, so the whole file is read.
    const bool read = ZK_LoadTextFileLines(lines, vl::ToStdString(path));
    text = vl::ToQString(lines);
    return read;
}

QString ZK_LoadFileHead(const QString& path)
{
    return vl::ToQString(ZK_LoadFileHead(vl::ToStdString(path)));
}
