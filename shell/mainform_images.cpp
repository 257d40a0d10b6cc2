// Image list, custom texts, folder changes, muting and the update check entry.
#include "shell/mainform.h"

#include "collections/process_end.h"
#include "platform/folder_watcher.h"
#include "platform/qt_strings.h"
#include "screen/jpeg2000_source.h"
#include "screen/picture_ahead.h"
#include "shell/optionsform.h"
#include "shell/program_ending.h"
#include "shell/startup_settings.h"
#include "updatecheck/desktop_update_seams.h"
#include "updatecheck/zk_update_check.h"
#include "utility/zk_files_qt.h"
#include "utility/zk_master_volume.h"
#include "utility/zk_text_qt.h"

#include <algorithm>

void TMainForm::SetUpDefaultImageList()
{
    SetUpDefaultImageList(ImageFolderOptionsOf(*OptionsForm));
}

void TMainForm::SetUpDefaultImageList(const ImageFolderOptions& options)
{
    const ImageListFolders lists = ImageListFoldersFor(options, defaultImagesFolder);
    defaultImages.SetFolders(vl::ToStdString(lists.folders));
    defaultImages.SetIgnorePatterns(vl::ToStdString(lists.ignore));
    UseImageListScan(defaultImages);
    defaultImages.markDuplicates = false;
}

int TMainForm::RebuildImageList()
{
    SetUpDefaultImageList();
    // A fresh scan: one under way may have begun before what the caller wants seen.
    StartImageRescan(false, true);
    TakeImageRescan(true);
    return int(defaultImages.entries.size());
}

void TMainForm::StartImageRescan(bool withBookImages, bool needed)
{
    // A rescan that was not taken yet still owes its lists.
    if (imageRescan_) {
        withBookImages = withBookImages || !imageRescanBooks_.empty();
        needed = needed || imageRescanNeeded_;
    }
    RetireImageRescan();
    auto rescan = std::make_unique<ListRescan>();
    rescan->Add(defaultImages, [](ZkConfigEntryManager& list) {
        std::sort(list.entries.begin(), list.entries.end(),
                  [](const ConfigEntry* a, const ConfigEntry* b) { return a->fullPath < b->fullPath; });
        // The decoder processes of JPEG 2000 pictures take a while to start: a list that holds
        // such pictures has them started now, before its first screen.
        StartJpeg2000DecodingAhead(
            std::count_if(list.entries.begin(), list.entries.end(),
                          [](const ConfigEntry* entry) { return HasJpeg2000Name(entry->fullPath); }));
    });
    if (withBookImages) {
        // As ZkBookManager::ScanBookImages would scan them; the others were cleared when the books
        // were last prepared.
        imageRescanBooksGeneration_ = books.Generation();
        for (ConfigEntryBook* book : books.entries) {
            if (!books.WantsImageScan(book))
                continue;
            book->SetUpImageList();
            rescan->Add(*book->images);
            imageRescanBooks_.push_back(book);
        }
    }
    rescan->Start(!needed);
    imageRescan_ = std::move(rescan);
    imageRescanNeeded_ = needed;
}

bool TMainForm::TakeImageRescan(bool wait)
{
    if (!imageRescan_)
        return false;
    if (wait)
        imageRescan_->Wait();
    else if (!imageRescan_->Done())
        return false;
    imageRescan_->TakeInto(0, defaultImages);
    if (books.Generation() == imageRescanBooksGeneration_) {
        for (std::size_t i = 0; i < imageRescanBooks_.size(); ++i)
            imageRescan_->TakeInto(i + 1, *imageRescanBooks_[i]->images);
    }
    imageRescan_->Release(); // the lists it took the place of are freed on its thread
    RetireImageRescan();
    return true;
}

void TMainForm::RetireImageRescan()
{
    std::erase_if(retiredRescans_, [](const std::unique_ptr<ListRescan>& rescan) { return rescan->Ended(); });
    if (imageRescan_) {
        imageRescan_->Stop(); // nothing when it was taken
        retiredRescans_.push_back(std::move(imageRescan_));
    }
    imageRescanBooks_.clear();
    imageRescanNeeded_ = false;
}

void TMainForm::LeavePicturesToProcessEnd()
{
    LeaveToProcessEnd(std::move(imageRescan_));
    for (std::unique_ptr<ListRescan>& rescan : retiredRescans_)
        LeaveToProcessEnd(std::move(rescan));
    retiredRescans_.clear();
    RetireImageRescan();
    LeaveToProcessEnd(defaultImages);
    for (ConfigEntryBook* book : books.entries)
        LeaveToProcessEnd(*book->images);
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
    // The lists of a finished rescan are taken whole; one that this screen must show (the options
    // changed the folders, a later start asked for a refresh) is waited for. Otherwise the screen
    // uses the lists as they are, and the changes noted meanwhile go to a rescan of their own
    // once the one under way is taken.
    TakeImageRescan(imageRescanNeeded_);
    if (imagesChanged && !imageRescan_) {
        SetUpDefaultImageList();
        StartImageRescan(true, false);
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
