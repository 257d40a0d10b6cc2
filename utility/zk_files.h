// File, folder and path helpers on std::string (UTF-8 paths). No state; failures are results.
//
// Paths follow platform/path_rules.h: "/" separates, a path "with a drive" is an absolute path,
// and a network path begins with "//" or "\\". Folder texts produced here end in "/" where the
// function says so; the functions that normalise folder texts accept "\" as well as "/".
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// The path begins with two slashes or two backslashes.
bool ZK_IsUncPath(const std::string& path);
// True for paths the program does not look up: network paths and relative paths.
bool ZK_ShouldSkipFileCheck(const std::string& path);
// True without asking for relative and network paths; otherwise true for an existing non-folder.
bool ZK_FileExists(const std::string& path);
// False for network paths; otherwise true for an existing folder.
bool ZK_FolderExists(const std::string& path);

// Copies a file, replacing an existing target.
bool ZK_CopyFile(const std::string& from, const std::string& to);
bool ZK_DeleteFile(const std::string& path);
bool ZK_UnlinkFile(const std::string& path);
// Creates every missing folder along the path; true when the whole path exists afterwards.
bool ZK_CreateDirectoryPath(const std::string& path);

// Opens a regular file for reading without ever waiting: a FIFO, a device or a folder is refused at
// once (a FIFO without a writer would block the open for ever, a device may never end). The
// descriptor (close-on-exec), or -1 with errno set (EISDIR for a folder, EINVAL for anything else
// that is no regular file).
int ZK_OpenRegularFile(const std::string& path);
// At most `limit` bytes from the start of a regular file opened as above; false when it cannot be
// opened or read.
bool ZK_ReadFileHead(const std::string& path, std::size_t limit, std::string& bytes);
// The file's lines, each followed by CR LF (a CR before LF is dropped first), from at most `limit`
// bytes of a regular file (fewer when the limit falls inside a character of a UTF-8 text, which
// is left out whole); false when it cannot be read. The bytes stay as they are.
bool ZK_LoadTextFileLines(std::string& text, const std::string& path, std::size_t limit = std::string::npos);
// At most the first 128000 bytes of a regular file, without trailing control bytes and ending at
// the first NUL byte; empty when the file cannot be read. The bytes stay as they are.
std::string ZK_LoadFileHead(const std::string& path);

// Splits a command line whose program path may hold spaces: the longest prefix, cut at spaces,
// that names an existing file (as `isFile` tells; a script asks about the prefix with its
// placeholders filled in) is the program, the rest after one space its arguments. Relative and
// network paths count as existing, so such a line is taken whole as the program.
void ZK_SplitLaunchString(const std::string& commandLine, std::string& program, std::string& arguments,
                          const std::function<bool(const std::string&)>& isFile = ZK_FileExists);

// Whole-file writes. A file is written into a temporary file beside it, flushed to disk and then
// renamed into place, so that a kill or a full disk leaves the old file (or none), never a part.
// The temporary file is locked (flock) by its writer for as long as the writer has it open: a file
// that nobody holds locked was left behind by a writer that is gone (ZK_RemoveStaleTempFiles).
//
// Creates `path` + six random characters, for reading and writing, close-on-exec, owner-only and
// locked; `path` becomes the file's name. The descriptor, or -1 with errno set.
int ZK_CreateTempFile(std::string& path);
// What a whole-file write puts between the file's name and the six characters of its temporary
// file ("Vistaloom.ini.tmp-Ab12Cd"): a name that no user gives a copy of their own.
inline constexpr const char* kTempInfix = ".tmp-";
// Writes `bytes` as `path` (permissions `mode`). With `replace` false an existing file stays and
// the result is EEXIST. 0 on success, else an errno value; a failed write leaves no temporary file.
int ZK_WriteFileAtomically(const std::string& path, const std::string& bytes, unsigned mode, bool replace = true);
// The same with the content of the regular file `from`.
int ZK_CopyFileAtomically(const std::string& from, const std::string& to, unsigned mode, bool replace = true);
// Removes the files named `prefix` + six characters in `folder` whose writer is gone: nobody holds
// them locked and they have not changed for `minAgeSeconds` (a file only just made may not be
// locked yet, and a finished one may wait a moment for its reader). The number removed.
int ZK_RemoveStaleTempFiles(const std::string& folder, const std::string& prefix, int minAgeSeconds);

// The text after the last "/" or "\" that is not the final character ("a/b/" gives "b/").
std::string ZK_ExtractFileName(const std::string& path);
// The text before the last "/" or "\", not counting a final one; the path itself when there is
// none.
std::string ZK_ExtractParentPath(const std::string& path);
// Every "\" becomes "/", then one final "/" is removed (a lone "/" stays: it is the root folder).
void ZK_NormalizeFolderPath(std::string& path);
// Ends a non-empty folder text in "/" (a final "\" becomes "/").
void ZK_EnsureTrailingBackslash(std::string& path);
// Removes one final "/" or "\" from a text of at least two characters.
void ZK_StripTrailingSlash(std::string& path);
// The ASCII-lower-cased path is longer than `ending` and ends with it.
bool ZK_PathEndsWith(const std::string& path, const std::string& ending);
// Whether the path, normalised, equals an entry of the "|"-separated list. Letter case counts, as
// it does in Linux file names (Windows compared lower-cased).
bool ZK_IsPathInList(const std::string& path, const std::string& list);

// The program folder, or its sub-folder, always with a final "/".
std::string ZK_GetProgramFolder(const std::string& subFolder = {});
void ZK_SetCurrentDirToProgramFolder(const std::string& subFolder = {});

// One text value under HKEY_LOCAL_MACHINE, read from the registry key file; empty when missing.
std::string ZK_RegReadString(const std::string& keyPath, const std::string& valueName);
