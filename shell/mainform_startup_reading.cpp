// Start-up's reading beside its other work: the books and the default image list are read on
// threads of their own from the moment the main window knows its settings file, and start-up
// takes them where the options dialog then holds the same settings.
#include "shell/mainform.h"

#include <QDBusConnection>

#include "platform/qt_strings.h"
#include "shell/optionsform.h"
#include "shell/settings_ini.h"
#include "shell/startup_settings.h"

void TMainForm::BeginStartUpReading()
{
    if (closing || !rsStorage || startUpBooks_)
        return;
    // Qt asks for the session bus when the first window is made (accessibility, the menu bar).
    // Where there is none, it forks a helper to start one, and a fork copies only the calling
    // thread: a lock that a reader below held at that moment would stay taken in the child for
    // good. So the bus is asked for first, here; the answer is kept for the rest of the run.
    QDBusConnection::sessionBus();
    const StartUpSettings settings = ReadStartUpSettings(rsStorage->fileName);
    // As SetUpBookFolders, the options dialog's disabled books and its rescan will set them.
    std::vector<std::string> disabled;
    for (const QString& name : settings.disabledBooks)
        disabled.push_back(vl::ToStdString(name));
    startUpBooks_ = std::make_unique<BookRescan>(books, BookRootFolder(), vl::ToStdString(settings.bookFolders),
                                                 std::move(disabled));
    SetUpDefaultImageList(settings.images);
    StartImageRescan(false, true); // start-up waits for it
}

bool TMainForm::TakeStartUpBooks(std::chrono::nanoseconds& readTime)
{
    // Books read for other settings are given up.
    const std::unique_ptr<BookRescan> rescan = std::move(startUpBooks_);
    if (!rescan || !rescan->TakeInto(books, vl::ToStdString(OptionsForm->EditBookDir->text())))
        return false;
    readTime = rescan->ReadTime();
    return true;
}

bool TMainForm::TakeStartUpImageList(std::chrono::nanoseconds& scanTime)
{
    SetUpDefaultImageList();
    // Start-up's own scan, or a later start's refresh meanwhile, when made for these settings.
    if (!imageRescan_ || !imageRescan_->Fits(0, defaultImages))
        return false;
    imageRescan_->Wait();
    scanTime = imageRescan_->ScanTime();
    return TakeImageRescan(true);
}
