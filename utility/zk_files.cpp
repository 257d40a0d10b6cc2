/*
 * File and folder helpers for paths that may be written Windows-style: existence tests, bounded
 * reads, line-end conversion, folder creation and path-text trimming. Files are written by
 * WriteBeside: ZK_CreateTempFile makes a uniquely named, flock-locked file beside the target,
 * which is filled, flushed and renamed or linked into place before the lock is released.
 * ZK_RemoveStaleTempFiles therefore removes only files whose lock is free. The text loaders read
 * through ZK_ReadFileHead and ZK_OpenRegularFile.
 */
#include "utility/zk_files.h"

#include "platform/path_rules.h"
#include "platform/program_file.h"
#include "platform/registry_file.h"
#include "platform/text_encoding.h"
#include "utility/zk_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The byte limit of ZK_LoadFileHead; a longer file is cut there, not refused.
constexpr std::size_t kFileHeadLimit = 128000;

bool StatPath(const std::string& path, struct stat& info)
{
    return !path.empty() && stat(path.c_str(), &info) == 0;
}

} // namespace

bool ZK_IsUncPath(const std::string& path)
{
    return vl::IsNetworkPath(path);
}

bool ZK_ShouldSkipFileCheck(const std::string& path)
{
    return vl::IsNetworkPath(path) || (!path.empty() && !vl::HasDrive(path));
}

bool ZK_FileExists(const std::string& path)
{
    // Network paths and non-empty paths without a drive count as existing without a look at the
    // disk; an empty path fails in StatPath.
    if (ZK_ShouldSkipFileCheck(path))
        return true;
    struct stat info
    {};
    return StatPath(path, info) && !S_ISDIR(info.st_mode);
}

bool ZK_FolderExists(const std::string& path)
{
    if (vl::IsNetworkPath(path))
        return false;
    struct stat info
    {};
    return StatPath(path, info) && S_ISDIR(info.st_mode);
}

bool ZK_CopyFile(const std::string& from, const std::string& to)
{
    std::error_code error;
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error) && !error;
}

bool ZK_DeleteFile(const std::string& path)
{
    return !path.empty() && unlink(path.c_str()) == 0;
}

bool ZK_UnlinkFile(const std::string& path)
{
    return ZK_DeleteFile(path);
}

int ZK_OpenRegularFile(const std::string& path)
{
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the type check below then
    // rejects it.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat info
    {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        // errno is set after close, which may change it; a failed fstat leaves info zeroed and so
        // gives EINVAL.
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    return fd;
}

bool ZK_ReadFileHead(const std::string& path, std::size_t limit, std::string& bytes)
{
    bytes.clear();
    const int fd = ZK_OpenRegularFile(path);
    if (fd < 0)
        return false;
    // Read at the size the file claims, so that a small file costs a small string. What comes
    // beyond it (the file grew meanwhile, or claims no size) is looked for with a small read of
    // its own, and then read in pieces that double.
    struct stat info
    {};
    std::size_t expected = fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    expected = std::min(expected, limit);
    bool ok = true;
    while (bytes.size() < limit) {
        const std::size_t start = bytes.size();
        ssize_t got = 0;
        if (start < expected) {
            bytes.resize(expected);
            got = read(fd, bytes.data() + start, expected - start);
            bytes.resize(start + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        } else {
            char more[4096];
            got = read(fd, more, std::min(sizeof more, limit - start));
            if (got > 0) {
                bytes.append(more, static_cast<std::size_t>(got));
                // The next read at a known size doubles what is held, capped at limit: 4096 bytes
                // lead to 8192, and 12288 lead to 24576.
                expected = std::min(limit, bytes.size() + std::max<std::size_t>(bytes.size(), sizeof more));
            }
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // End of file is success, and reaching limit also ends the loop with the rest unread;
            // any other failure clears the bytes and returns false.
            ok = got == 0;
            break;
        }
    }
    close(fd);
    if (!ok)
        bytes.clear();
    return ok;
}

bool ZK_LoadTextFileLines(std::string& text, const std::string& path, std::size_t limit)
{
    text.clear();
    std::string bytes;
    // A character of a UTF-8 text across the limit is left out whole: half of one would make
    // the whole text read as Windows-1252. The bytes just past the limit tell.
    constexpr std::size_t kLongestCharacter = 4;
    const bool limited = limit < std::string::npos - kLongestCharacter;
    if (!ZK_ReadFileHead(path, limited ? limit + kLongestCharacter - 1 : limit, bytes))
        return false;
    if (limited)
        bytes.resize(vl::TextCutPosition(bytes, limit));
    text.reserve(bytes.size() + bytes.size() / 16);
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        const bool hasLineEnd = end != std::string::npos;
        if (!hasLineEnd)
            end = bytes.size();
        std::size_t lineEnd = end;
        if (hasLineEnd && lineEnd > start && bytes[lineEnd - 1] == '\r')
            --lineEnd;
        // LF and CRLF both become CRLF, and a last line without one gets one: "a\nb" and
        // "a\r\nb\r\n" both give "a\r\nb\r\n". A lone CR stays.
        text.append(bytes, start, lineEnd - start);
        text += "\r\n";
        // A final line end leaves start at size, so no empty line is added; an empty file gives
        // empty text and true.
        start = end + 1;
    }
    return true;
}

std::string ZK_LoadFileHead(const std::string& path)
{
    std::string bytes;
    // A read failure and an empty file both give the empty string.
    if (!ZK_ReadFileHead(path, kFileHeadLimit, bytes))
        return {};
    // Unsigned: a final non-ASCII letter is text, not a control byte.
    while (!bytes.empty() && static_cast<unsigned char>(bytes.back()) < 32)
        bytes.pop_back();
    // Control bytes are trimmed before the cut, so those just before a zero byte stay: "ab\n\0cd"
    // gives "ab\n".
    const std::size_t nul = bytes.find('\0');
    if (nul != std::string::npos)
        bytes.erase(nul);
    return bytes;
}

void ZK_SplitLaunchString(const std::string& commandLine, std::string& program, std::string& arguments,
                          const std::function<bool(const std::string&)>& isFile)
{
    std::string prefix = commandLine;
    // The longest prefix ending before a space that isFile accepts wins: for "C:/My App/x.exe -a
    // b" the tries are the whole line, then "C:/My App/x.exe -a", then "C:/My App/x.exe".
    while (!prefix.empty() && !isFile(prefix)) {
        const std::size_t space = prefix.rfind(' ');
        prefix.erase(space == std::string::npos ? 0 : space);
    }
    // No accepted prefix, or the whole line accepted, makes the whole line the program with no
    // arguments.
    if (prefix.empty() || prefix == commandLine) {
        program = commandLine;
        arguments.clear();
        return;
    }
    program = prefix;
    // Only the one space after the program is skipped; any further spaces stay in arguments.
    arguments = commandLine.substr(prefix.size() + 1);
}

bool ZK_CreateDirectoryPath(const std::string& path)
{
    std::string rest = path;
    std::string built;
    // A network path keeps its two leading separators, a drive path is built from "/", and any
    // other path is built relative to the current folder.
    if (path.size() > 1 && ZK_IsUncPath(path)) {
        built = path.substr(0, 2);
        rest = path.substr(2);
    } else if (vl::HasDrive(path)) {
        built = "/";
    }
    std::string component;
    while (!rest.empty()) {
        ZK_NextToken(rest, component, vl::kPathSeparator);
        // Repeated separators give empty components, which are skipped; an empty path creates
        // nothing and returns true.
        if (component.empty())
            continue;
        built += component;
        built += vl::kPathSeparator;
        if (ZK_FolderExists(built))
            continue;
        // A network server or share is never created: "//server" would be "/server" here.
        if (vl::IsNetworkPath(built))
            return false;
        // Someone else may create the folder at the same moment; what counts is that it exists.
        if (mkdir(built.c_str(), 0777) != 0 && !ZK_FolderExists(built))
            return false;
    }
    return true;
}

int ZK_CreateTempFile(std::string& path)
{
    path += "XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Nobody else knows the name yet, so the lock is free.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is kept across unlink and close, so the caller sees the lock's error.
        const int error = errno;
        ::unlink(path.c_str());
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

namespace {

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Makes the temporary file beside `path`, lets `fill` write it, flushes it and puts it in place.
// The lock is held until the file has its name, so a cleaner never takes a finished file for a
// stale one.
template <typename Fill>
int WriteBeside(const std::string& path, unsigned mode, bool replace, Fill fill)
{
    std::string temp = path + kTempInfix;
    const int fd = ZK_CreateTempFile(temp);
    if (fd < 0)
        return errno;
    // errno is read as fail's argument, before unlink or close can change it.
    auto fail = [&](int error) {
        ::unlink(temp.c_str());
        ::close(fd);
        return error;
    };
    // fchmod replaces mkostemp's owner-only mode, and fsync puts the content on disk before any
    // name points at it.
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0 || !fill(fd) || ::fsync(fd) != 0)
        return fail(errno);
    if (replace) {
        if (std::rename(temp.c_str(), path.c_str()) != 0)
            return fail(errno);
    } else {
        // link() never replaces; file systems without links fall back to a rename after a look.
        if (::link(temp.c_str(), path.c_str()) == 0) {
            ::unlink(temp.c_str());
        } else if (errno == EEXIST) {
            return fail(EEXIST);
        } else if (::access(path.c_str(), F_OK) == 0) {
            // When link fails for another reason, the target is looked for first, because the
            // rename below would replace it.
            return fail(EEXIST);
        } else if (std::rename(temp.c_str(), path.c_str()) != 0) {
            return fail(errno);
        }
    }
    ::close(fd);
    // Closing only now releases the lock after the file has its final name; 0 means success, and
    // anything else is an errno value.
    return 0;
}

} // namespace

int ZK_WriteFileAtomically(const std::string& path, const std::string& bytes, unsigned mode, bool replace)
{
    return WriteBeside(path, mode, replace, [&](int fd) { return WriteAll(fd, bytes.data(), bytes.size()); });
}

int ZK_CopyFileAtomically(const std::string& from, const std::string& to, unsigned mode, bool replace)
{
    const int source = ZK_OpenRegularFile(from);
    if (source < 0)
        return errno;
    // The copy moves in 64 KiB pieces. A failed read or write fails the fill, so no partial target
    // appears; with replace false, an existing target gives EEXIST.
    const int result = WriteBeside(to, mode, replace, [&](int fd) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(source, buffer, sizeof buffer);
            if (n == 0)
                return true;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (!WriteAll(fd, buffer, static_cast<size_t>(n)))
                return false;
        }
    });
    ::close(source);
    return result;
}

int ZK_RemoveStaleTempFiles(const std::string& folder, const std::string& prefix, int minAgeSeconds)
{
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR* dir = fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return 0;
    }
    auto isTempName = [&](const std::string& name) {
        // A candidate is the prefix followed by exactly six ASCII letters or digits.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            return false;
        for (size_t i = prefix.size(); i < name.size(); ++i) {
            const char c = name[i];
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                return false;
        }
        return true;
    };
    int removed = 0;
    const time_t now = std::time(nullptr);
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (!isTempName(name))
            continue;
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A file is removed only when it is a regular file of this user, at least minAgeSeconds
        // old by modification time, and unlocked, and its name still leads to the opened file.
        struct stat opened
        {
        }, named{};
        // The lock tells whether a writer still has it; the name must still be this file.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == getuid() &&
            now - opened.st_mtime >= minAgeSeconds && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == opened.st_ino &&
            named.st_dev == opened.st_dev && ::unlinkat(dirFd, name.c_str(), 0) == 0)
            ++removed;
        ::close(fd);
    }
    closedir(dir);
    return removed;
}

std::string ZK_ExtractFileName(const std::string& path)
{
    if (path.size() < 2)
        return path;
    // Searching from the second-last byte ignores a final separator: "/a/b/" gives "b/" and
    // "/x/y.txt" gives "y.txt"; paths under two bytes come back whole.
    size_t separator = path.find_last_of("/\\", path.size() - 2);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string ZK_ExtractParentPath(const std::string& path)
{
    // Neither the last byte nor the first is examined: "/a/b/" gives "/a", while "/a" and "x" come
    // back unchanged.
    for (size_t i = path.size() >= 2 ? path.size() - 2 : 0; i >= 1 && i < path.size(); --i) {
        if (vl::IsAnyPathSeparator(path[i]))
            return path.substr(0, i);
    }
    return path;
}

void ZK_NormalizeFolderPath(std::string& path)
{
    for (char& c : path) {
        if (c == '\\')
            c = vl::kPathSeparator;
    }
    if (path.size() > 1 && path.back() == vl::kPathSeparator)
        path.pop_back();
}

void ZK_EnsureTrailingBackslash(std::string& path)
{
    if (path.empty())
        return;
    // A final backslash is replaced by vl::kPathSeparator rather than followed by it; an empty
    // path stays empty.
    if (path.back() == '\\')
        path.back() = vl::kPathSeparator;
    else if (path.back() != vl::kPathSeparator)
        path += vl::kPathSeparator;
}

void ZK_StripTrailingSlash(std::string& path)
{
    if (path.size() >= 2 && vl::IsAnyPathSeparator(path.back()))
        path.pop_back();
}

bool ZK_PathEndsWith(const std::string& path, const std::string& ending)
{
    // Only path is lower-cased, so ending must already be lower-case to match; a path equal to
    // ending does not count.
    return path.size() > ending.size() && ZK_ToLower(path).ends_with(ending);
}

bool ZK_IsPathInList(const std::string& path, const std::string& list)
{
    if (path.empty())
        return false;
    // Compared as the file system names folders: on Linux "/x/Pics" and "/x/pics" are two.
    std::string wanted = path;
    ZK_NormalizeFolderPath(wanted);
    std::string rest = list;
    std::string entry;
    // Entries are split at "|" and normalised like path, so "/x/Pics/" matches the entry "/x/Pics"
    // exactly, case included.
    while (ZK_NextToken(rest, entry, '|')) {
        ZK_NormalizeFolderPath(entry);
        if (entry == wanted)
            return true;
    }
    return false;
}

std::string ZK_GetProgramFolder(const std::string& subFolder)
{
    std::string folder = vl::ProgramFilePath();
    size_t separator = folder.rfind(vl::kPathSeparator);
    // The folder keeps its final separator; a program path with none gives an empty folder, so the
    // result is subFolder alone.
    folder.erase(separator == std::string::npos ? 0 : separator + 1);
    if (!subFolder.empty()) {
        ZK_EnsureTrailingBackslash(folder);
        folder += subFolder;
    }
    ZK_EnsureTrailingBackslash(folder);
    return folder;
}

void ZK_SetCurrentDirToProgramFolder(const std::string& subFolder)
{
    // Like the Windows call it stands for, a failure leaves the current folder as it was.
    [[maybe_unused]] int ignored = chdir(ZK_GetProgramFolder(subFolder).c_str());
}

std::string ZK_RegReadString(const std::string& keyPath, const std::string& valueName)
{
    return vl::ReadMachineRegistryString(keyPath, valueName);
}
