// The web version check: downloads the maker's version file (following the redirections that the
// file itself announces), reads the published version, compares it part by part with the installed
// one and, when the web has a newer version, fetches the what's-new text and picks out what is new
// to this user. Runs on the caller's thread; shows nothing.
#pragma once

#include "updatecheck/update_seams.h"

#include <chrono>
#include <string>

// Outcomes of the check.
inline constexpr int kWebCheckFailed = -1;   // message tells why
inline constexpr int kWebVersionEqual = 0;   // message untouched
inline constexpr int kWebVersionNewer = 1;   // the web has a newer version
inline constexpr int kLocalVersionNewer = 2; // the installed version is newer than the web's

// How long one check may take, all of its downloads together (the version file, the what's-new
// text and their redirections). A download that the limit cuts short has failed.
inline constexpr std::chrono::milliseconds kWebCheckTimeLimit{30000};

// webPage is replaced by the version file's "Override_WebPage" when that is not empty. whatsNewText
// and whatsNewSection are written only for kWebVersionNewer, and only when the text was fetched.
int ZK_CheckWebVersion(vl::update::UrlDownloader& downloader, std::string programName, std::string versionFileUrl,
                       std::string localVersion, std::string& webPage, std::string& message, std::string& remoteVersion,
                       std::string& whatsNewText, std::string& whatsNewSection,
                       std::chrono::milliseconds timeLimit = kWebCheckTimeLimit);

// Downloads the file at url, then from each "Override_VersionFileRemote" address it names, up to 10
// redirections. 1 with finalUrl and the local file set, or -1 with message set. Local copies that a
// redirection replaces are removed; the last one belongs to the caller.
int ZK_DownloadVersionFile(vl::update::UrlDownloader& downloader, vl::update::Deadline deadline,
                           const std::string& programName, const std::string& url, std::string& finalUrl,
                           std::string& message, std::string& file);

// The value between "<key>" and "</key>" on the first piece of the file that holds both in that
// order; false (value empty) when there is none or the file cannot be opened.
bool ZK_ReadVersionTag(const std::string& file, std::string& value, const std::string& key);
std::string ZK_ReadProgramVersion(const std::string& file);
std::string ZK_ReadWhatsNewFile(const std::string& file);
std::string ZK_ReadVersionFileOverride(const std::string& file);
std::string ZK_ReadWebPageOverride(const std::string& file);

// Compares dotted versions part by part as numbers; remoteVersion must not be empty.
int ZK_CompareVersions(const std::string& programName, const std::string& localVersion,
                       const std::string& remoteVersion, std::string& message);

// Downloads the what's-new text and selects its new part; failures leave both outputs alone.
void ZK_FetchWhatsNew(vl::update::UrlDownloader& downloader, vl::update::Deadline deadline,
                      const std::string& programName, const std::string& finalUrl, const std::string& whatsNewName,
                      std::string& whatsNewText, std::string& whatsNewSection, const std::string& localVersion,
                      const std::string& remoteVersion);
// The what's-new address from the version file's folder and the "WhatsNewFile" value ("" for
// "whatsnew.txt", "none" for no text, a complete address, or a relative name), downloaded.
int ZK_DownloadWhatsNew(vl::update::UrlDownloader& downloader, vl::update::Deadline deadline,
                        const std::string& programName, const std::string& finalUrl, const std::string& name,
                        std::string& text);
// At most maxBytes of the text at url, ending at its first zero byte. 1 or -1.
int ZK_DownloadTextFile(vl::update::UrlDownloader& downloader, vl::update::Deadline deadline,
                        const std::string& programName, const std::string& url, std::string& text, long maxBytes,
                        bool deleteAfter);
// The part of the what's-new text that is new: before the installed version's "@" marker when the
// newest comes first, from the section after it when the oldest comes first, else all of it.
int ZK_SelectWhatsNewSection(const std::string& text, const std::string& localVersion, const std::string& remoteVersion,
                             std::string& section);
