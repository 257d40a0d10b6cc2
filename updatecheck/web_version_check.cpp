/*
 * Asks the web whether a newer version of a program exists: ZK_CheckWebVersion downloads the
 * remote version file, following its override redirections, reads its tags and compares dotted
 * version numbers. Only when the web copy is newer does it fetch the what's-new text and cut out
 * the part between the two versions. One deadline, set at the start of a check, bounds every
 * download that check makes. Tags are read by scanning the local copy line by line, one pass per
 * tag, and the version check and what's-new download delete their copies after reading.
 */
#include "updatecheck/web_version_check.h"

#include "updatecheck/tagged_lines.h"
#include "utility/zk_files.h"
#include "utility/zk_text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

namespace {

// Ten override redirections are followed; the eleventh ends the download with a message.
constexpr int kMaxVersionFileRedirects = 10;
// Cap on the bytes read from a what's-new file; anything past it is dropped.
constexpr long kMaxWhatsNewBytes = 999999;

// " (originally <url> before redirect", when a redirection changed the address.
std::string OriginallyNote(const std::string& finalUrl, const std::string& url)
{
    return finalUrl != url ? " (originally " + url + " before redirect" : std::string();
}

std::string ReadTag(const std::string& file, const std::string& key)
{
    std::string value;
    ZK_ReadVersionTag(file, value, key);
    return value;
}

std::size_t FindVersionMarker(const std::string& text, const std::string& version)
{
    const std::size_t plain = text.find("@" + version);
    // The plain "@1.2" marker is preferred; "@v1.2" is tried only when the plain one is absent.
    return plain != std::string::npos ? plain : text.find("@v" + version);
}

} // namespace

int ZK_CheckWebVersion(vl::update::UrlDownloader& downloader, std::string programName, std::string versionFileUrl,
                       std::string localVersion, std::string& webPage, std::string& message, std::string& remoteVersion,
                       std::string& whatsNewText, std::string& whatsNewSection, std::chrono::milliseconds timeLimit)
{
    // The deadline is fixed once, so the version file, its redirections and the what's-new file
    // all share one time budget.
    const vl::update::Deadline deadline = std::chrono::steady_clock::now() + timeLimit;
    std::string finalUrl;
    std::string file;
    if (ZK_DownloadVersionFile(downloader, deadline, programName, versionFileUrl, finalUrl, message, file) < 0)
        return kWebCheckFailed;
    // All three tags are read before the delete below, each by its own pass over the file.
    remoteVersion = ZK_ReadProgramVersion(file);
    const std::string whatsNewName = ZK_ReadWhatsNewFile(file);
    const std::string webPageOverride = ZK_ReadWebPageOverride(file);
    // The local copy is read whole by now; a cache of our own would only grow.
    ZK_DeleteFile(file);
    if (remoteVersion.empty()) {
        message = "Remote version information for " + programName + " not found in " + finalUrl +
                  OriginallyNote(finalUrl, versionFileUrl);
        return kWebCheckFailed;
    }
    // An override from the web replaces the caller's page; without one, webPage stays as it was
    // passed in.
    if (!webPageOverride.empty())
        webPage = webPageOverride;
    // The what's-new download runs only for kWebVersionNewer, so every other outcome leaves
    // whatsNewText and whatsNewSection untouched.
    const int outcome = ZK_CompareVersions(programName, localVersion, remoteVersion, message);
    if (outcome == kWebVersionNewer)
        ZK_FetchWhatsNew(downloader, deadline, programName, finalUrl, whatsNewName, whatsNewText, whatsNewSection,
                         localVersion, remoteVersion);
    return outcome;
}

int ZK_DownloadVersionFile(vl::update::UrlDownloader& downloader, vl::update::Deadline deadline,
                           const std::string& programName, const std::string& url, std::string& finalUrl,
                           std::string& message, std::string& file)
{
    // finalUrl tracks the address being followed; the messages and, through ZK_CheckWebVersion,
    // the what's-new folder use it.
    finalUrl = url;
    int redirects = 0;
    while (true) {
        file = downloader.DownloadToCacheFile(finalUrl, deadline);
        const std::string target = file.empty() ? std::string() : ZK_ReadVersionFileOverride(file);
        // The chain stops on a failed download, on a file with no override, or on one naming its
        // own address. Example: A overrides to B and B names B, so B's file is returned with
        // finalUrl B.
        if (file.empty() || target.empty() || target == finalUrl)
            break;
        ZK_DeleteFile(file);
        file.clear();
        finalUrl = target;
        // The count rises after each followed override, so ten are followed and the eleventh
        // fails; the file was already deleted and cleared, so file is empty on this return.
        if (++redirects > kMaxVersionFileRedirects) {
            message = "Too many redirect Overrides for " + programName + " found in " + finalUrl +
                      OriginallyNote(finalUrl, url);
            return -1;
        }
    }
    // Returns 1 with file holding the local copy, which the caller must delete; on -1, message
    // says what failed.
    if (file.empty() || !ZK_FileExists(file)) {
        message = "Could not download internet version file for " + programName + " at " + finalUrl +
                  (finalUrl != url ? " (originally " + url + " before redirect)" : std::string());
        return -1;
    }
    return 1;
}

bool ZK_ReadVersionTag(const std::string& file, std::string& value, const std::string& key)
{
    value.clear();
    const std::string open = "<" + key + ">";
    const std::string close = "</" + key + ">";
    bool found = false;
    // The callback returns false once a piece holds the tag, so the first line with the tag wins
    // and the scan stops; value stays empty when no line has it or the file cannot be opened.
    vl::update::ForEachLinePiece(file, [&](std::string_view piece) {
        found = vl::update::FindTaggedValue(piece, open, close, value);
        return !found;
    });
    return found;
}

std::string ZK_ReadProgramVersion(const std::string& file)
{
    return ReadTag(file, "Program_Version");
}

std::string ZK_ReadWhatsNewFile(const std::string& file)
{
    return ReadTag(file, "WhatsNewFile");
}

std::string ZK_ReadVersionFileOverride(const std::string& file)
{
    return ReadTag(file, "Override_VersionFileRemote");
}

std::string ZK_ReadWebPageOverride(const std::string& file)
{
    return ReadTag(file, "Override_WebPage");
}

int ZK_CompareVersions(const std::string& programName, const std::string& localVersion,
                       const std::string& remoteVersion, std::string& message)
{
    // Parts split at dots are compared numerically left to right: "1.10" against "1.9" gives 1
    // equal, then 10 above 9, so the web version is newer. A part that ZK_StringToLong turns into
    // -1 fails the whole check.
    if (localVersion.empty()) {
        message = "Local version information for " + programName + " not found.";
        return kWebCheckFailed;
    }
    std::string remoteRest = remoteVersion;
    std::string localRest = localVersion;
    while (true) {
        std::string remotePart;
        std::string localPart;
        ZK_NextToken(remoteRest, remotePart, '.');
        ZK_NextToken(localRest, localPart, '.');
        // Equal only when both versions run out at the same step with every part matched.
        if (remotePart.empty() && localPart.empty())
            return kWebVersionEqual;
        const long remote = ZK_StringToLong(remotePart);
        const long local = ZK_StringToLong(localPart);
        if (remote == -1 || local == -1) {
            message = "Version information for " + programName + " in wrong format.";
            return kWebCheckFailed;
        }
        if (remote < local) {
            message = "You have a newer version of " + programName + " (v" + localVersion +
                      ") than what's on the web (v" + remoteVersion + ").";
            return kLocalVersionNewer;
        }
        if (remote > local) {
            message = "A new version of " + programName + " is available (v" + remoteVersion + ").";
            return kWebVersionNewer;
        }
    }
}

void ZK_FetchWhatsNew(vl::update::UrlDownloader& downloader, vl::update::Deadline deadline,
                      const std::string& programName, const std::string& finalUrl, const std::string& whatsNewName,
                      std::string& whatsNewText, std::string& whatsNewSection, const std::string& localVersion,
                      const std::string& remoteVersion)
{
    if (ZK_DownloadWhatsNew(downloader, deadline, programName, finalUrl, whatsNewName, whatsNewText) < 0)
        return;
    ZK_SelectWhatsNewSection(whatsNewText, localVersion, remoteVersion, whatsNewSection);
}

int ZK_DownloadWhatsNew(vl::update::UrlDownloader& downloader, vl::update::Deadline deadline,
                        const std::string& programName, const std::string& finalUrl, const std::string& name,
                        std::string& text)
{
    // Relative what's-new names resolve against the parent of the final version file address,
    // after redirections.
    const std::string folder = ZK_ExtractParentPath(finalUrl);
    std::string address;
    // An empty name means the default "whatsnew.txt" beside the version file, "none" means no
    // what's-new file, and a name containing "://" is a full address used as it is.
    if (name.empty())
        address = folder + "/whatsnew.txt";
    else if (name == "none")
        return -1;
    else if (name.find("://") != std::string::npos)
        address = name;
    else
        address = folder + "/" + name;
    // deleteAfter is true, so the local copy is removed once read.
    return ZK_DownloadTextFile(downloader, deadline, programName, address, text, kMaxWhatsNewBytes, true);
}

int ZK_DownloadTextFile(vl::update::UrlDownloader& downloader, vl::update::Deadline deadline,
                        const std::string& programName, const std::string& url, std::string& text, long maxBytes,
                        bool deleteAfter)
{
    std::string finalUrl;
    std::string message; // a failed text download is silent
    std::string file;
    // Goes through the version file download, so an Override_VersionFileRemote tag in a text file
    // redirects it too; the message that call writes is discarded.
    if (ZK_DownloadVersionFile(downloader, deadline, programName, url, finalUrl, message, file) < 0)
        return -1;
    FILE* in = std::fopen(file.c_str(), "rbe");
    if (in == nullptr)
        return -1;
    struct stat status
    {};
    // The read is sized by the file's length, capped at maxBytes; a failed fstat gives size 0 and
    // so an empty text.
    const long size = fstat(fileno(in), &status) == 0 ? long(status.st_size) : 0;
    std::string bytes(std::size_t(std::min(size, maxBytes)), '\0');
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
    std::fclose(in);
    // Built from c_str, so the text ends at the first zero byte of the file.
    text.assign(bytes.c_str());
    if (deleteAfter)
        ZK_DeleteFile(file);
    return 1;
}

int ZK_SelectWhatsNewSection(const std::string& text, const std::string& localVersion, const std::string& remoteVersion,
                             std::string& section)
{
    const std::size_t local = FindVersionMarker(text, localVersion);
    const std::size_t remote = FindVersionMarker(text, remoteVersion);
    if (local == std::string::npos || remote == std::string::npos) {
        // Without both markers the whole text is the section.
        section = text;
    } else if (remote <= local) {
        section = text.substr(0, local);
    } else {
        const std::size_t lineFeed = text.find("\n@", local + 1);
        const std::size_t carriageReturn = text.find("\r@", local + 1);
        const std::size_t lineEnd = std::min(lineFeed, carriageReturn);
        section = lineEnd == std::string::npos ? text : text.substr(text.find('@', lineEnd));
    }
    // -1 only when the chosen section is empty.
    return section.empty() ? -1 : 1;
}
