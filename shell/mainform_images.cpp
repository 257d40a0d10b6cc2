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

void TMainForm::StartImageRescan(bool withBookImages, bool needed, std::vector<std::string> changedPaths)
{
    // A rescan that was not taken yet still owes its lists, all of them.
    if (imageRescan_) {
        withBookImages = withBookImages || !imageRescanBooks_.empty();
        needed = needed || imageRescanNeeded_;
        changedPaths.clear();
    }
    RetireImageRescan();
    auto rescan = std::make_unique<ListRescan>();
    // The default image list is kept in path order.
    const ListRescan::Finish finishDefaultList = [](ZkConfigEntryManager& list) {
        std::sort(list.entries.begin(), list.entries.end(),
                  [](const ConfigEntry* a, const ConfigEntry* b) { return a->fullPath < b->fullPath; });
        // The decoder processes of JPEG 2000 pictures take a while to start: a list that holds
        // such pictures has them started now, before its first screen.
        StartJpeg2000DecodingAhead(
            std::count_if(list.entries.begin(), list.entries.end(),
                          [](const ConfigEntry* entry) { return HasJpeg2000Name(entry->fullPath); }));
    };
    if (!changedPaths.empty()) {
        rescan->AddChanges(defaultImages, std::move(changedPaths), finishDefaultList);
    } else {
        imageChanges_.Take(); // a whole rescan sees every change noted so far
        rescan->Add(defaultImages, finishDefaultList);
    }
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
    // The pictures handed out from a list follow their entries to their new indices, so that those
    // of a build thrown away come back to their pass.
    const auto take = [&](std::size_t item, ZkConfigEntryManager& list) {
        const std::uint64_t before = list.Generation();
        if (!imageRescan_->TakeInto(item, list))
            return;
        if (const EntryMapping* mapping = imageRescan_->Mapping(item))
            imagesInUse.FollowMapping(&list, before, *mapping);
    };
    take(0, defaultImages);
    if (books.Generation() == imageRescanBooksGeneration_) {
        for (std::size_t i = 0; i < imageRescanBooks_.size(); ++i)
            take(i + 1, *imageRescanBooks_[i]->images);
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
        imageChanges_.NoteAnything();
        return;
    }
    if (change.changeType == ctNone || change.changeType == ctLastAccessTime || change.changeType == ctLastTime)
        return;
    const QString suffix = ZK_ExtractFileExtNoDot(change.fileName);
    const QString ext = suffix.isEmpty() ? QString() : "." + suffix.toLower();
    if (ext == ".txt" || ext == ".xwqs" || ext == ".srt") {
        quotesChanged = true;
    } else {
        imagesChanged = true;
        imageChanges_.Note(vl::ToStdString(change.fileName));
    }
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
    // once the one under way is taken: at the places the watch saw them, as long as it saw them
    // all, and the books' pictures only when a change lies among them.
    TakeImageRescan(imageRescanNeeded_);
    if (imagesChanged && !imageRescan_) {
        const std::string folders = defaultImages.GetFolders();
        const std::string ignore = defaultImages.ignorePatterns;
        SetUpDefaultImageList();
        const bool sameFolders = folders == defaultImages.GetFolders() && ignore == defaultImages.ignorePatterns;
        std::vector<std::string> bookFolders;
        for (const QString& folder : vl::ToQString(books.GetBookImageFolders()).split('|', Qt::SkipEmptyParts))
            bookFolders.push_back(vl::ToStdString(folder));
        const bool withBooks = imageChanges_.AnyMeets(bookFolders);
        std::vector<std::string> places;
        if (sameFolders && !imageChanges_.Anything())
            places = imageChanges_.Take();
        StartImageRescan(withBooks || places.empty(), false, std::move(places));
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
