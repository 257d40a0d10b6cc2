// The main window's screen layout and show: thin calls into the screen folder, which reaches the
// window back through the show host (mainform_show_host.cpp).
#include "shell/mainform.h"

#include "screen/image_frame.h"
#include "screen/quote_frame.h"
#include "shell/options_cell_fonts.h"

void TMainForm::BuildVirtualMonitors()
{
    // The layout builds the virtual monitors for the cell manager it is given.
    layout.BuildVirtualMonitors(cells);
}

bool TMainForm::ParseCustomTilingLine(const QString& line, int& number, int& left, int& top, int& width, int& height,
                                      int& hsplit, int& vsplit, QString& rest)
{
    // Static helper: the parsed values come back through the reference parameters, and its result
    // is returned unchanged.
    return ScreenLayout::ParseCustomTilingLine(line, number, left, top, width, height, hsplit, vsplit, rest);
}

void TMainForm::ComputePreviewScale()
{
    layout.ComputePreviewScale();
}

void TMainForm::DesktopToWindowRect(int& left, int& top, int& width, int& height)
{
    layout.DesktopToWindowRect(left, top, width, height);
}

void TMainForm::ScreenToFormPoint(int& x, int& y)
{
    layout.ScreenToFormPoint(x, y);
}

ZkVMonitor* TMainForm::PickRandomAvailableMonitor(const RegionRequest& request, bool showError)
{
    return layout.PickRandomAvailableMonitor(request, showError);
}

void TMainForm::AdvanceScreen()
{
    DebugLog("AdvanceScreen");
    // Muting comes before the build, so the new screen is built with the sound already adjusted.
    MuteForFullScreen();
    BuildScreen();
    // The flags are read after BuildScreen, so a close or abort that happens during the build
    // keeps a full-screen window from being raised and activated.
    if (!windowedMode && !closing && !abortBuild) {
        raise();
        activateWindow();
    }
}

void TMainForm::BuildScreen()
{
    builder.BuildScreen();
}

void TMainForm::ExpandIntoEmpty()
{
    builder.ExpandIntoEmpty();
}

int TMainForm::GetCropSizingPercent()
{
    return builder.GetCropSizingPercent();
}

int TMainForm::get_NonRepeating_RandomImageIndex(ZkConfigEntryManager* list)
{
    // The name is kept as the builder spells it.
    return builder.get_NonRepeating_RandomImageIndex(list);
}

bool TMainForm::IsImageInUse(ZkConfigEntryManager* list, int index)
{
    return imagesInUse.IsImageInUse(list, index);
}

void TMainForm::AddImageInUse(ZkConfigEntryManager* list, BagPick pick)
{
    imagesInUse.AddImageInUse(list, pick);
}

void TMainForm::PutBackImage(ZkConfigEntryManager* list, BagPick pick)
{
    // This calls a static member, so this form's imagesInUse record is not involved in the
    // put-back.
    ImagesInUse::PutBackImage(list, pick);
}

void TMainForm::ReturnImagesInUse()
{
    imagesInUse.ReturnImagesInUse();
}

void TMainForm::ClearImagesInUse()
{
    imagesInUse.ClearImagesInUse();
}

TQuoteFrame* TMainForm::CreateQuoteFrame(ZkVMonitor* region)
{
    // Each cell factory forwards to the cell manager with the region the new frame is meant for.
    return cells.CreateQuoteFrame(region);
}

TDateFrame* TMainForm::CreateDateFrame(ZkVMonitor* region)
{
    return cells.CreateDateFrame(region);
}

TImageFrame* TMainForm::CreateImageFrame(ZkVMonitor* region)
{
    return cells.CreateImageFrame(region);
}

TDebugFrame* TMainForm::CreateDebugFrame(ZkVMonitor* region)
{
    return cells.CreateDebugFrame(region);
}

TSBaseFrame* TMainForm::PlaceFrame(TSBaseFrame* cell, ZkVMonitor* region, bool keep)
{
    // The keep flag is passed through unchanged, and whatever frame the cell manager returns is
    // returned.
    return cells.PlaceFrame(cell, region, keep);
}

bool TMainForm::AddFrameToKeepListOrError(TSBaseFrame* cell)
{
    return cells.AddFrameToKeepListOrError(cell);
}

ZkVMonitor* TMainForm::FindMonitorForFrame(TSBaseFrame* cell)
{
    return cells.FindMonitorForFrame(cell);
}

void TMainForm::ResetMonitorUsage()
{
    cells.ResetMonitorUsage();
}

void TMainForm::DeleteFrames()
{
    // Each frame lifecycle step is a direct call into the cell manager; the order in which the
    // show calls them is set by the builder.
    cells.DeleteFrames();
}

void TMainForm::DeleteOldFrames()
{
    cells.DeleteOldFrames();
}

void TMainForm::AppendFramesToOld()
{
    cells.AppendFramesToOld();
}

void TMainForm::RetireFrames()
{
    cells.RetireFrames();
}

void TMainForm::RevealFrames()
{
    cells.RevealFrames();
}

void TMainForm::RefreshFrameCaptions()
{
    cells.RefreshFrameCaptions();
}

FontSpec TMainForm::ChooseRandomFontp()
{
    // The font is drawn from the options' shared cell fonts, not from any state of this form.
    return TheOptionsCellFonts().ChooseRandomFont();
}
