// Stand-ins for helpers of the utility and platform layers that are still being written
// (paths and the configuration folder, the registry key file, window helpers, message boxes).
// Each goes as soon as the real one is merged; the names are the real ones, in a namespace.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace pending {

bool ZK_FolderExists(const QString& path);
QString ZK_RegReadString(const QString& keyPath, const QString& valueName);
bool ZK_LaunchFileReplaceEnvVars(QString& text);
bool ZK_GetConfigDirectory(const QString& programFolder, QString& configFolder, bool create,
                           const QString& applicationName, const QString& subPath, bool& portable);
bool ZK_CopyDataFileToConfigDir(const QString& programFolder, const QString& fileName,
                                const QString& configFolder, bool create);
bool ZK_LoadTextFileLines(QString& text, const QString& path);
QStringList FindFilesRecursive(const QString& folder, const QString& mask,
                               const QStringList& ignorePatterns);
QRect ZK_GetDesktopRect();
void ZK_RestoreTopMosts(bool doIt);
void ShowMessage(const QString& text);
void ShellOpen(const QString& path);

} // namespace pending

namespace pending {
// The child becomes a frameless child of the foreign host window and fills its client area.
bool ZK_EmbedWindowInParent(QWidget* child, WId parent);
} // namespace pending
