// Words between percent signs in paths and command lines that stand for folders of the running
// system ("%MyDocuments%", "%APPDIR%", ...), and the environment expansion of "%NAME%" words.
#pragma once

#include <functional>
#include <string>

// Without a "%" the text unchanged; else the environment's %NAME% words expanded, then
// ZK_LaunchFileReplaceEnvVars.
std::string ZK_ExpandPlaceholders(const std::string& text);
// Replaces the placeholder words of the table (exact, case-sensitive) in their order, then the
// program words. False when the text holds no "%"; else whether any word was replaced.
bool ZK_LaunchFileReplaceEnvVars(std::string& text);
// As ZK_LaunchFileReplaceEnvVars, but every value goes into the text as `wrap` returns it, so that a
// caller can keep the values apart from the text around them (the dynamic quotes' script syntax).
using ZK_PlaceholderValueWrap = std::function<std::string(const std::string& value)>;
bool ZK_LaunchFileReplaceEnvVarsWrapped(std::string& text, const ZK_PlaceholderValueWrap& wrap);
// "%APPDIR%" (the program folder without its final "/") and "%APPDRIVE%" ("/", the root of the
// program folder's path), each replaced only while it is the first pair of percent signs of the
// text, for at most 26 passes. Whether a pass replaced something.
bool ZK_LaunchFileReplace_Specials(std::string& text);
// Every occurrence of "%NAME%" replaced by the environment variable NAME (empty when unset).
bool ZK_ReplaceEnvVarPlaceholder(std::string& text, const std::string& placeholder);
// Every occurrence replaced by the special folder (vl::csidl numbers), else by the fallback folder
// (-1 for none), else by the empty text. Whether the placeholder occurred.
bool ZK_ReplaceSpecialFolderPlaceholder(std::string& text, const std::string& placeholder, int folderId,
                                        int fallbackFolderId);
// The special folder's path followed by `suffix`; the suffix alone when the folder has no path.
std::string ZK_GetSpecialFolderPath(int folderId, const std::string& suffix);
