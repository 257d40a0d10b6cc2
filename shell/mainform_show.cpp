// The main window's screen layout and show.
#include "shell/mainform.h"
#include "shell/options_cell_fonts.h"

void TMainForm::BuildVirtualMonitors()
{
    desktopRect = geometry();
    ArmAutoAdvance();
}

void TMainForm::AdvanceScreen()
{
    if (closing || buildingScreen)
        return;
    MuteForFullScreen();
    DebugLog("AdvanceScreen");
    UpdateFastFrameTimer();
    if (!windowedMode && !closing && !abortBuild) {
        raise();
        activateWindow();
    }
}

void TMainForm::RefreshFrameCaptions() {}

FontSpec TMainForm::ChooseRandomFontp()
{
    return TheOptionsCellFonts().ChooseRandomFont();
}
