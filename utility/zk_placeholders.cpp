/*
 * Expands "%WORD%" placeholders in launch texts. Environment variables come first, then the names
 * SystemRoot and WinDir from the environment, then the special-folder words of the table, then the
 * program words %APPDIR% and %APPDRIVE%. A wrap callback turns each value into the text that is
 * inserted, and KeepValue inserts it unchanged. ZK_ExpandPlaceholders runs the general environment
 * expansion before the fixed words, so a variable's value may itself bring in a fixed word.
 */
#include "utility/zk_placeholders.h"

#include <cstdlib>
#include <functional>

#include "platform/path_rules.h"
#include "platform/special_folders.h"
#include "utility/zk_files.h"
#include "utility/zk_text.h"

namespace {

constexpr int kNoFallback = -1;
// Bounds the program-word loop at 26 replacements, whatever the inserted values contain.
constexpr int kSpecialsPassLimit = 26;

// A placeholder with the folder it stands for, and a second folder tried when the first has no
// path.
struct SpecialFolderWord
{
    const char* placeholder;
    int folderId;
    int fallbackFolderId;
};

// The table's order matters: each word is replaced in turn, so an earlier value may bring in a
// later word.
constexpr SpecialFolderWord kSpecialFolderWords[] = {
    {"%SystemDirectory%", vl::csidl::kSystem, kNoFallback},
    {"%MyDocuments%", vl::csidl::kPersonal, kNoFallback},
    {"%MyPictures%", vl::csidl::kMyPictures, kNoFallback},
    {"%ProgramFiles%", vl::csidl::kProgramFiles, kNoFallback},
    {"%ProgramFilesX86%", vl::csidl::kProgramFilesX86, kNoFallback},
    {"%StartMenu%", vl::csidl::kStartMenu, kNoFallback},
    {"%Favorites%", vl::csidl::kFavorites, kNoFallback},
    {"%MYDOCUMENTS%", vl::csidl::kPersonal, kNoFallback},
    {"%MYPICTURES%", vl::csidl::kMyPictures, kNoFallback},
    {"%APPDATA%", vl::csidl::kAppData, vl::csidl::kPersonal},
    {"%PROFILE%", vl::csidl::kProfile, vl::csidl::kPersonal},
    {"%COMMONAPPDATA%", vl::csidl::kCommonAppData, vl::csidl::kPersonal},
    {"%Drives%", vl::csidl::kDrives, kNoFallback},
};

// The value of a program word, or the empty text for any other word.
std::string ProgramWordValue(const std::string& word)
{
    // The final separator is dropped so that "%APPDIR%/x" gets a single one: "/opt/prog/" becomes
    // "/opt/prog".
    if (word == "%APPDIR%") {
        std::string folder = ZK_GetProgramFolder();
        if (!folder.empty() && folder.back() == vl::kPathSeparator)
            folder.pop_back();
        return folder;
    }
    if (word == "%APPDRIVE%") {
        // The program folder has no drive letter here; the root of its absolute path stands for the
        // drive's root ("C:\" on Windows).
        const std::string folder = ZK_GetProgramFolder();
        // An empty value for a relative program folder, which also ends the replacement loop.
        return vl::HasDrive(folder) ? std::string(1, vl::kPathSeparator) : std::string();
    }
    return {};
}

std::string KeepValue(const std::string& value)
{
    return value;
}

bool ReplaceProgramWords(std::string& text, const ZK_PlaceholderValueWrap& wrap)
{
    if (text.find('%') == std::string::npos)
        return false;
    bool replaced = false;
    // Each pass looks only at the first "%…%" pair in the text. A pair that is no program word
    // ends the loop, so "%X% %APPDIR%" replaces nothing.
    for (int pass = 0; pass < kSpecialsPassLimit; ++pass) {
        const std::size_t open = text.find('%');
        if (open == std::string::npos)
            break;
        const std::size_t close = text.find('%', open + 1);
        if (close == std::string::npos)
            break;
        const std::string value = ProgramWordValue(text.substr(open, close - open + 1));
        if (value.empty())
            break;
        // The next pass searches again from the start of the text, which now holds the inserted
        // value.
        text.replace(open, close - open + 1, wrap(value));
        replaced = true;
    }
    return replaced;
}

bool ReplaceEnvVarWord(std::string& text, const std::string& placeholder, const ZK_PlaceholderValueWrap& wrap)
{
    // "%%" or a shorter text names no variable.
    if (placeholder.size() <= 2 || text.find(placeholder) == std::string::npos)
        return false;
    // An unset variable becomes the empty text, so the word is removed. ZK_ExpandPlaceholders
    // keeps such a word instead.
    const char* value = std::getenv(placeholder.substr(1, placeholder.size() - 2).c_str());
    ZK_ReplaceAll(text, placeholder, wrap(value != nullptr ? value : ""), false);
    return true;
}

bool ReplaceSpecialFolderWord(std::string& text, const std::string& placeholder, int folderId, int fallbackFolderId,
                              const ZK_PlaceholderValueWrap& wrap)
{
    if (placeholder.empty() || text.find(placeholder) == std::string::npos)
        return false;
    std::string path = ZK_GetSpecialFolderPath(folderId, "");
    // The fallback is asked only when the first folder has no path. When both are empty, the word
    // is replaced by whatever the wrap makes of the empty text.
    if (path.empty() && fallbackFolderId != kNoFallback)
        path = ZK_GetSpecialFolderPath(fallbackFolderId, "");
    ZK_ReplaceAll(text, placeholder, wrap(path), false);
    return true;
}

} // namespace

std::string ZK_ExpandPlaceholders(const std::string& text)
{
    if (text.find('%') == std::string::npos)
        return text;
    // The environment's expansion: a "%NAME%" whose NAME is set becomes its value; otherwise the
    // "%" stays and the scan goes on after it, so its closing "%" may open the next word.
    std::string expanded;
    expanded.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '%') {
            expanded += text[i++];
            continue;
        }
        const std::size_t close = text.find('%', i + 1);
        // `close > i + 1` skips "%%", which has an empty name.
        if (close != std::string::npos && close > i + 1) {
            const char* value = std::getenv(text.substr(i + 1, close - i - 1).c_str());
            if (value != nullptr) {
                expanded += value;
                i = close + 1;
                continue;
            }
        }
        // An unmatched "%" is copied and the scan resumes after it, so "%A%B%" with only B set
        // gives "%A" followed by B's value.
        expanded += text[i++];
    }
    // The fixed words are replaced after the environment values, so words that those values
    // brought in are expanded too.
    ZK_LaunchFileReplaceEnvVars(expanded);
    return expanded;
}

bool ZK_LaunchFileReplaceEnvVars(std::string& text)
{
    return ZK_LaunchFileReplaceEnvVarsWrapped(text, KeepValue);
}

bool ZK_LaunchFileReplaceEnvVarsWrapped(std::string& text, const ZK_PlaceholderValueWrap& wrap)
{
    if (text.find('%') == std::string::npos)
        return false;
    bool replaced = false;
    replaced |= ReplaceEnvVarWord(text, "%SystemRoot%", wrap);
    replaced |= ReplaceEnvVarWord(text, "%WinDir%", wrap);
    // Runs in table order, so a folder path that holds a later word has it replaced as well.
    for (const SpecialFolderWord& word : kSpecialFolderWords)
        replaced |= ReplaceSpecialFolderWord(text, word.placeholder, word.folderId, word.fallbackFolderId, wrap);
    // Program words come last, after every other word has had its turn.
    replaced |= ReplaceProgramWords(text, wrap);
    return replaced;
}

bool ZK_LaunchFileReplace_Specials(std::string& text)
{
    return ReplaceProgramWords(text, KeepValue);
}

bool ZK_ReplaceEnvVarPlaceholder(std::string& text, const std::string& placeholder)
{
    return ReplaceEnvVarWord(text, placeholder, KeepValue);
}

bool ZK_ReplaceSpecialFolderPlaceholder(std::string& text, const std::string& placeholder, int folderId,
                                        int fallbackFolderId)
{
    return ReplaceSpecialFolderWord(text, placeholder, folderId, fallbackFolderId, KeepValue);
}

std::string ZK_GetSpecialFolderPath(int folderId, const std::string& suffix)
{
    // The suffix is appended as it stands. No separator is put between it and the folder path.
    return vl::SpecialFolderPath(folderId) + suffix;
}
