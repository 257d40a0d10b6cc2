// The program's own update check, for when the maker's updater tool is not installed: reads the
// update descriptor in the program folder, asks the web version check and reports the outcome in a
// message box or in the update result dialog. Quiet when it has nothing to say and the caller gave
// no caption.
#pragma once

#include "updatecheck/update_seams.h"

#include <string>

// folder is already normalised; options are the updater tool's command line with the caller's
// option words in front ("-nohelperweb", "-silenterror", "-shownew", "-nothingexit").
void ZK_CheckForUpdatesDirect(const vl::update::UpdateCheckSeams& seams, const std::string& programName,
                              const std::string& folder, std::string caption, const std::string& options);

// ZK_FindUpdateDescriptorFile, then ZK_ParseUpdateDescriptor; false with the outputs untouched
// when the folder holds no descriptor.
bool ZK_ReadUpdateDescriptor(const std::string& folder, std::string& webPage, std::string& version,
                             std::string& versionFileRemote);
// folder + "/" + the first "*.qzupdate" file in listing order, or the empty text.
std::string ZK_FindUpdateDescriptorFile(const std::string& folder);
// The "<WebPage>", "<VersionFileRemote>" and "<Version>" values of the file (emptied first; a later
// line replaces an earlier value). True when a web page was read.
bool ZK_ParseUpdateDescriptor(const std::string& file, std::string& webPage, std::string& version,
                              std::string& versionFileRemote);

// Every "\n" becomes "\r\n", so a "\r\n" already there becomes "\r\r\n".
std::string ZK_ConvertLineEnds(const std::string& text);

// Runs the update result dialog with these texts and returns when it was closed.
void ZK_ShowUpdateResultDialog(vl::update::UpdateResultDialog& dialog, const std::string& programPage,
                               const std::string& updaterPage, const std::string& caption, const std::string& title,
                               const std::string& whatsNew);
