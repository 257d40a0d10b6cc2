// What the layout, the cell lists and the show builder need of the program around them: the
// options they read, the books and image lists, the cell factory, the window, the message pump and
// the main window's flags. The main window implements it; tests fake it.
#pragma once

#include "collections/book_manager.h"
#include "collections/config_manager.h"
#include "platform/rect.h"
#include "utility/zk_random.h"

#include <QStringList>

#include <chrono>
#include <string>
#include <vector>

class QWidget;
class TSBaseFrame;
class TQuoteFrame;
class TDateFrame;
class TImageFrame;
class TDebugFrame;
class ZkVMonitor;

// The options the region list is built from.
struct LayoutOptions
{
    bool customTiling = false; // the tiling group is checked
    QString tilingText;        // the whole memo text; "" means no tiling lines
    QStringList tilingLines;
    bool dontMerge = false;
    bool noMergeNotEvenFull = false;
    bool margins = false;
    int marginX = 0;
    int marginY = 0;
    bool splitMonitors = false; // the main window's copies of the grid options
    int splitColumns = 0;
    int splitRows = 0;
};

// Size, aspect and spanning limits of one kind of cell, as the options give them (unscaled).
struct CellKindOptions
{
    int minWidth = 0;
    int maxWidth = 0;
    int minHeight = 0;
    int maxHeight = 0;
    int minRatio = 0;
    int maxRatio = 0;
    bool spanMonitors = false;
    bool spanEvenCells = false;
    bool spanUnequalMonitors = false;
};

// The options a screen build and its reveal read.
struct ShowOptions
{
    int showQuote = 0; // 0 always, 1 sometimes, 2 never
    int maxQuoteCells = 1;
    int imagesMin = 1;
    int imagesMax = 99;
    bool dateMessages = true;
    int datesMin = 0;
    int datesMax = 0;
    bool imageFill = true;
    bool cellFixups = true;
    bool overrideEnabled = false;
    std::string overrideText; // the whole memo text
    bool hideDateOnQuickMessage = false;
    CellKindOptions quote;
    CellKindOptions date;
    CellKindOptions image;
    int cropOrStretch = 1;
    int cropRatioLimits = 1;
    int imageDirMode = 0;
    bool repeatSingleImage = false;
    bool atLeastOneFullScreen = false;
    int rescaleMemoryMode = 1;
    int rescaleFilter = 1;
    int cropSizing = 7;
    int sizeTo = 0;
    bool expandIntoEmpty = true;
    bool clearPreviousFirst = false;
    bool preloadPanelsFirst = false;
    bool keepMovieStillClose = false;
    int movieFrameCloseness = 60;
    bool filenameImageDebug = false;
};

class ShowHost
{
public:
    virtual ~ShowHost() = default;

    // --- The main window's mode and flags ---
    virtual bool WindowedMode() const = 0;
    virtual bool PreviewMode() const = 0;
    virtual bool Closing() const = 0;
    virtual bool AbortRequested() const = 0; // a relayout asked the running build to stop
    virtual bool RelayoutPending() const = 0;
    virtual bool BuildingScreen() const = 0;
    virtual void SetBuildFlags(bool building, bool abort) = 0;

    // --- Options, read at the moment they are needed ---
    virtual LayoutOptions ReadLayoutOptions() = 0;
    virtual ShowOptions ReadShowOptions() = 0;

    // --- The window and the desktop ---
    // The monitors' bounds in the windowing system's order.
    virtual std::vector<vl::Rect> MonitorBounds() = 0;
    virtual vl::Rect DesktopRect() = 0;
    // The main window's client area in screen coordinates.
    virtual vl::Rect ClientArea() = 0;
    // The parent of every cell.
    virtual QWidget* CellParent() = 0;
    // Lets pending window messages, timers and input run.
    virtual void ProcessMessages() = 0;

    // --- Timers ---
    virtual void StopAutoAdvance() = 0;
    // Advance timer off and fast updates off for the time of a build.
    virtual void StopTimersForBuild() = 0;
    virtual void ArmAutoAdvance() = 0;
    virtual void UpdateFastFrameTimer() = 0;

    // --- Content ---
    virtual ZkBookManager& Books() = 0;
    virtual ZkConfigEntryManager& DefaultImages() = 0;
    virtual std::string AwayText() = 0;
    virtual void ApplyFolderChanges() = 0;
    // The picture's file is still there: one cheap look, made when the builder picks it.
    virtual bool PictureExists(const std::string& path) = 0;
    // Reloads the custom texts from the options (and resets their order).
    virtual void LoadCustomTexts() = 0;
    virtual const std::vector<std::string>& CustomTexts() = 0;
    virtual ZkRandVectT& CustomTextOrder() = 0;
    // Each image list's folder scripts run again, once, in this build.
    virtual void ForgetScriptedImageLists() = 0;
    virtual void RunImageListScriptsOnce(ZkConfigEntryManager* list) = 0;
    // Rewrites a quote text in place (a "$$$" script); may change the book and store, and may let
    // messages run. An empty result means no quote cell.
    virtual void ProcessMetaQuote(std::string& text, BookStore*& store, ConfigEntryBook*& book, ZkVMonitor* region) = 0;

    // --- Cells: new, unplaced and without a parent ---
    virtual TQuoteFrame* NewQuoteFrame() = 0;
    virtual TDateFrame* NewDateFrame() = 0;
    virtual TImageFrame* NewImageFrame() = 0;
    virtual TDebugFrame* NewDebugFrame() = 0;
    // The debug cell when one exists.
    virtual TSBaseFrame* DebugFrame() = 0;

    // --- Reports ---
    virtual void DebugLog(const std::string& text) = 0;
    virtual void ShowMessage(const std::string& text) = 0;
    // How long a step of the build took, for the program's timing diagnostics.
    virtual void StepTimed(const char* /*step*/, std::chrono::nanoseconds /*time*/) {}
};
