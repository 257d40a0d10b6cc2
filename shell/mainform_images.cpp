// Image list, custom texts, folder watch, muting and the update check entry. Until the image and
// book collections are part of the window these keep the show running with no pictures.
#include "shell/mainform.h"

int TMainForm::RebuildImageList()
{
    return 0;
}

void TMainForm::LoadCustomTexts()
{
    customTexts.clear();
    customTextOrder.Reset(0);
}

void TMainForm::SetupFolderWatch() {}

void TMainForm::ApplyFolderChanges()
{
    quotesChanged = false;
    imagesChanged = false;
}

void TMainForm::MuteForFullScreen() {}

void TMainForm::RestoreVolume()
{
    speakerMuted = false;
}

int TMainForm::CheckForUpdates(const QString&)
{
    return 0;
}
