// File and path helpers on QString, for the start-up and the code that faces forms.
// Paths follow platform/path_rules.h ("/" separates). Each stands on its std::string twin of
// utility/zk_files.h, which keeps file names as bytes; these serve texts that controls show.
#pragma once

#include <QString>

// "/dir/prog.scr" gives folder "/dir", name "prog" and extension "scr"; ".profile" is all
// extension.
void ZK_SplitPath(const QString& path, QString& folder, QString& name, QString& extension);
// Splits a command line whose program path may hold spaces by asking the file system which
// prefix names an existing file. Relative and network paths are taken whole as the program.
void ZK_SplitLaunchString(const QString& commandLine, QString& program, QString& arguments);
// The file name's extension without its dot; empty when there is none.
QString ZK_ExtractFileExtNoDot(const QString& path);
// The path with each existing component in the spelling stored on disk (which differs from the
// given one only on case-insensitive file systems); components from the first missing one on are
// kept as given. Links are not resolved. The input unchanged when nothing was resolved.
QString ZK_ExpandToLongPath(const QString& path);
// The file's lines, each followed by CR LF (a CR before LF is dropped first); false when the file
// cannot be read (a FIFO or device is no file here). Text that is not UTF-8 is read as
// Windows-1252.
bool ZK_LoadTextFileLines(QString& text, const QString& path);
// At most the first 128000 bytes of the file, without trailing control bytes and ending at the
// first NUL byte; empty when the file cannot be read.
QString ZK_LoadFileHead(const QString& path);
