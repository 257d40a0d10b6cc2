/*
 * Runs a program's update check from its folder. It reads a *.qzupdate descriptor for the web
 * page, the local version and the remote version file. Unless turned off, it compares that version
 * with the web one through the downloader seam. It then ends silently, shows an up-to-date
 * message, or shows the result dialog through the dialog seam. Options are matched as plain
 * substrings. An empty caption or "." changes what is shown.
 */
#include "updatecheck/own_update_check.h"

#include "collections/folder_listing.h"
#include "platform/message_box.h"
#include "updatecheck/tagged_lines.h"
#include "updatecheck/web_version_check.h"

namespace {

bool HasWord(const std::string& options, const char* word)
{
    // This is a plain substring search, so "-shownewx" also counts as "-shownew".
    return options.find(word) != std::string::npos;
}

std::string DefaultCaption(const std::string& programName)
{
    return programName.empty() ? "Update Check" : "Update Check for: " + programName;
}

} // namespace

void ZK_CheckForUpdatesDirect(const vl::update::UpdateCheckSeams& seams, const std::string& programName,
                              const std::string& folder, std::string caption, const std::string& options)
{
    std::string webPage;
    std::string version;
    std::string versionFileRemote;
    // The result is not used. When no descriptor is found, all three outputs stay empty.
    ZK_ReadUpdateDescriptor(folder, webPage, version, versionFileRemote);
    const bool webCheck = !HasWord(options, "-nohelperweb");
    const bool silentError = HasWord(options, "-silenterror");

    // Starting at "equal" means that without a web check, no ATTENTION is shown and the title
    // offers a manual check.
    int result = kWebVersionEqual;
    std::string message;
    std::string whatsNew;
    // The web check runs only when the descriptor names a remote version file.
    const bool webCheckMade = webCheck && !versionFileRemote.empty();
    if (webCheckMade) {
        std::string remoteVersion;
        std::string whatsNewSection;
        result = ZK_CheckWebVersion(seams.downloader, programName, versionFileRemote, version, webPage, message,
                                    remoteVersion, whatsNew, whatsNewSection);
        if (result == kWebVersionEqual) {
            // An up-to-date result ends silently with -shownew, with -nothingexit, or with an
            // empty or "." caption. Otherwise it shows an information message.
            if (HasWord(options, "-shownew") || HasWord(options, "-nothingexit") || caption.empty() || caption == ".")
                return;
            vl::ShowMessage((programName.empty() ? std::string("The program") : programName) + " is up to date (v" +
                                version + ").\r\n\r\n Update check complete.",
                            vl::MessageKind::Information, caption);
            return;
        }
        // With -silenterror, only a newer version is reported. Errors and any other result end the
        // check silently.
        if (result != kWebVersionNewer && silentError)
            return;
    }
    // Without a web check an empty caption keeps the check silent; news or a problem from the web
    // is shown under the default caption.
    if (caption.empty() && !webCheckMade)
        return;
    // A "." caption is replaced by the default one, and so is an empty caption once a web check
    // has run.
    if (caption.empty() || caption == ".")
        caption = DefaultCaption(programName);

    // Negative results are shown with an ATTENTION heading.
    std::string head = result < 0 ? "ATTENTION:\r\n\r\n" : "";
    if (!message.empty())
        head += message + "\r\n\r\n";
    // The news text gets "\r\n" line ends. Without news, a generic pointer to the program's web
    // page is shown.
    const std::string whatsNewText = !whatsNew.empty() ? ZK_ConvertLineEnds(whatsNew)
                                                       : "Please visit the " + programName +
                                                             " program web page for more information and to learn "
                                                             "about the latest features.";
    std::string title;
    if (webPage.empty())
        title = head + "Could not determine web page to check.";
    else if (result == kWebVersionNewer)
        title = head + "You can now visit the web page and download the latest update.";
    else
        title = head + "You can visit the web page and check for updates manually.";
    // The updater tool's page is never offered: the tool is not part of this system's world.
    ZK_ShowUpdateResultDialog(seams.resultDialog, webPage, std::string(), caption, title, whatsNewText);
}

bool ZK_ReadUpdateDescriptor(const std::string& folder, std::string& webPage, std::string& version,
                             std::string& versionFileRemote)
{
    // This returns false when there is no descriptor file, or when the file has no WebPage tag.
    const std::string file = ZK_FindUpdateDescriptorFile(folder);
    if (file.empty())
        return false;
    return ZK_ParseUpdateDescriptor(file, webPage, version, versionFileRemote);
}

std::string ZK_FindUpdateDescriptorFile(const std::string& folder)
{
    const vl::collections::FolderListing listing = vl::collections::ListFolder(folder);
    const vl::collections::FileMask mask("*.qzupdate");
    // The first item that is not a folder and matches the mask wins, in listing order. Its path is
    // folder + "/" + name.
    for (const vl::collections::FolderItem& item : listing.items) {
        if (!item.isFolder && mask.Matches(listing, item))
            return folder + "/" + std::string(listing.Name(item));
    }
    return {};
}

bool ZK_ParseUpdateDescriptor(const std::string& file, std::string& webPage, std::string& version,
                              std::string& versionFileRemote)
{
    // The outputs are cleared first, so tags that are missing read as empty.
    webPage.clear();
    version.clear();
    versionFileRemote.clear();
    bool found = false;
    vl::update::ForEachLinePiece(file, [&](std::string_view piece) {
        // The lookup comes before "|| found", so it runs for every piece even after a WebPage has
        // been found.
        found = vl::update::FindTaggedValue(piece, "<WebPage>", "</WebPage>", webPage) || found;
        vl::update::FindTaggedValue(piece, "<VersionFileRemote>", "</VersionFileRemote>", versionFileRemote);
        vl::update::FindTaggedValue(piece, "<Version>", "</Version>", version);
        return true;
    });
    return found;
}

std::string ZK_ConvertLineEnds(const std::string& text)
{
    std::string converted;
    converted.reserve(text.size() + text.size() / 8);
    // Every "\n" gains a "\r" before it, even one already preceded by "\r". So "a\r\nb" becomes
    // "a\r\r\nb".
    for (const char c : text) {
        if (c == '\n')
            converted += '\r';
        converted += c;
    }
    return converted;
}

void ZK_ShowUpdateResultDialog(vl::update::UpdateResultDialog& dialog, const std::string& programPage,
                               const std::string& updaterPage, const std::string& caption, const std::string& title,
                               const std::string& whatsNew)
{
    // The five texts are passed to Run in this order: program page, updater page, caption, title
    // and news.
    dialog.Run({programPage, updaterPage, caption, title, whatsNew});
}
