// Image list, custom texts, folder changes, muting and the update check entry.
#include "shell/mainform.h"

#include "platform/folder_watcher.h"
#include "platform/qt_strings.h"
#include "shell/optionsform.h"
#include "shell/program_ending.h"
#include "updatecheck/desktop_update_seams.h"
#include "updatecheck/zk_update_check.h"
#include "utility/zk_files_qt.h"
#include "utility/zk_master_volume.h"
#include "utility/zk_text_qt.h"

#include <algorithm>

namespace {

// The item of ComboBoxImageCellImageDir that leaves out the default folder.
constexpr int kOnlyListedImageFolders = 4;

} // namespace

int TMainForm::RebuildImageList()
{
    const bool onlyListed = OptionsForm->ComboBoxImageCellImageDir->currentIndex() == kOnlyListedImageFolders;
    QString folders;
    if (!onlyListed)
        folders = defaultImagesFolder;
    if (OptionsForm->CheckGroupBoxAdditionalDefaultDirectories->isChecked() || onlyListed)
        ZK_JoinMemoLines(folders, OptionsForm->MemoAdditionalDefaultDirectories->lines(), "|");
    QString ignore;
    if (OptionsForm->CheckGroupBoxIgnoreImagePatterns->isChecked())
        ZK_JoinMemoLines(ignore, OptionsForm->MemoIgnoreImagePatterns->lines(), "|");

    defaultImages.SetFolders(vl::ToStdString(folders));
    defaultImages.SetIgnorePatterns(vl::ToStdString(ignore));
    defaultImages.SetFileMask(kImageFileMasks, false, true);
    defaultImages.markDuplicates = false;
    defaultImages.ClearEntries();
    defaultImages.Rescan(true);
    std::sort(defaultImages.entries.begin(), defaultImages.entries.end(),
              [](const ConfigEntry* a, const ConfigEntry* b) { return a->fullPath < b->fullPath; });
    return int(defaultImages.entries.size());
}

void TMainForm::LoadCustomTexts()
{
    customTexts.clear();
    for (QString line : OptionsForm->MemoCustomTexts->lines()) {
        if (line.isEmpty() || line.startsWith('/') || line.startsWith('\\'))
            continue;
        ZK_DecodeBackslashEscapes(line);
        ZK_NormalizeLineEnds(line);
        customTexts.push_back(vl::ToStdString(line));
    }
    customTextOrder.Reset(int(customTexts.size()));
}

void TMainForm::SetupFolderWatch()
{
    OxygenDirectorySpy->SetEnabled(false);
    const QString image = vl::ToQString(defaultImages.GetFolders());
    const QString book = vl::ToQString(books.GetBookImageFolders());
    QString list = !image.isEmpty() && !book.isEmpty() ? image + "|" + book : image + book;
    ZK_ReplaceAllText(list, "|", "\n");
    if (list != OxygenDirectorySpy->Directories() && list != watchedFolders) {
        OxygenDirectorySpy->SetDirectories(list);
        watchedFolders = list;
    }
    if (OptionsForm->CheckboxWatchDirectoriesForChanges->isChecked())
        OxygenDirectorySpy->SetEnabled(true);
}

void TMainForm::OxygenDirectorySpyChangeDirectory(QObject*, const TDirectoryChangeRecord& change)
{
    if (change.changesLost) {
        // Nothing tells what was lost: both kinds are looked at again.
        quotesChanged = imagesChanged = true;
        return;
    }
    if (change.changeType == ctNone || change.changeType == ctLastAccessTime || change.changeType == ctLastTime)
        return;
    const QString suffix = ZK_ExtractFileExtNoDot(change.fileName);
    const QString ext = suffix.isEmpty() ? QString() : "." + suffix.toLower();
    if (ext == ".txt" || ext == ".xwqs" || ext == ".srt")
        quotesChanged = true;
    else
        imagesChanged = true;
}

void TMainForm::ApplyFolderChanges()
{
    if (quotesChanged) {
        books.PrepareBooks();
        quotesChanged = false;
    }
    if (imagesChanged) {
        RebuildImageList();
        books.ScanBookImages();
        imagesChanged = false;
    }
}

void TMainForm::MuteForFullScreen()
{
    if (windowedMode || previewMode || speakerMuted || ProgramEnding::HasBegun())
        return;
    if (OptionsForm->CheckBoxMuteSpeakerOnFullScreen->isChecked()) {
        ZK_MuteSpeakers(true);
        speakerMuted = true;
    }
}

void TMainForm::RestoreVolume()
{
    if (!speakerMuted)
        return;
    ZK_MuteSpeakers(false);
    speakerMuted = false;
}

int TMainForm::CheckForUpdates(const QString& options)
{
    return ZK_CheckForUpdates(vl::update::DesktopUpdateCheckSeams(), vl::ToStdString(programName),
                              vl::ToStdString(exeFolder), std::string(), vl::ToStdString(options), std::string(),
                              false);
}
