/*
 * Builds and tears down the cells of a screen. Each cell comes from the host and is placed hidden
 * on a region's rectangle, converted to window coordinates. Cells are kept in `frames` and their
 * regions are marked used in the layout's monitor manager. `RevealFrames` loads and shows the
 * current cells. `RetireFrames` deletes the screen before and moves the current cells to
 * `oldFrames`, so the previous screen stays until the next retire. `ResetMonitorUsage` rebuilds
 * the usage marks by matching each cell's bounds back to its region.
 */
#include "screen/cell_lists.h"

#include "screen/image_frame.h"
#include "screen/quote_frame.h"
#include "screen/screen_layout.h"
#include "screen/show_host.h"
#include "utility/zk_text.h"

#include <exception>
#include <memory>

template <class Cell>
Cell* CellLists::Create(Cell* cell, ZkVMonitor* region, bool keep)
{
    // The unique_ptr owns the cell while it is placed: if placing throws, the cell is deleted
    // rather than leaked, and ownership is released only once placing has succeeded.
    std::unique_ptr<Cell> owned(cell);
    PlaceFrame(owned.get(), region, keep);
    return owned.release();
}

TQuoteFrame* CellLists::CreateQuoteFrame(ZkVMonitor* region)
{
    return Create(host_.NewQuoteFrame(), region, true);
}

TDateFrame* CellLists::CreateDateFrame(ZkVMonitor* region)
{
    return Create(host_.NewDateFrame(), region, true);
}

TImageFrame* CellLists::CreateImageFrame(ZkVMonitor* region)
{
    return Create(host_.NewImageFrame(), region, true);
}

TDebugFrame* CellLists::CreateDebugFrame(ZkVMonitor* region)
{
    // Not kept in either list; `ResetMonitorUsage` reaches it through the host's debug frame
    // instead.
    return Create(host_.NewDebugFrame(), region, false);
}

TSBaseFrame* CellLists::PlaceFrame(TSBaseFrame* cell, ZkVMonitor* region, bool keep)
{
    int left = 0, top = 0, width = 0, height = 0, cellsX = 0, cellsY = 0, id = 0;
    bool whole = false;
    region->GetGeometry(left, top, width, height, cellsX, cellsY, id, whole);
    // Region geometry is in screen coordinates; `FindMonitorForFrame` applies the same conversion
    // when it compares, so both sides must stay in step.
    layout_.ScreenToFormPoint(left, top);
    cell->PlaceAt(host_.CellParent(), left, top, width, height);
    if (keep)
        AddFrameToKeepListOrError(cell);
    layout_.monitors.SetUsageFlag(1, 1, region, true);
    return cell;
}

bool CellLists::AddFrameToKeepListOrError(TSBaseFrame* cell)
{
    if (cell == nullptr) {
        host_.ShowMessage("ATTN: INTERNAL ERROR -- NULL framep passed to AddFrameToKeepListOrError");
        return false;
    }
    frames.push_back(cell);
    return true;
}

ZkVMonitor* CellLists::FindMonitorForFrame(TSBaseFrame* cell)
{
    int left = 0, top = 0, width = 0, height = 0;
    cell->GetFrameBounds(left, top, width, height);
    for (ZkVMonitor& region : layout_.monitors.monitors) {
        int x = region.left, y = region.top;
        layout_.ScreenToFormPoint(x, y);
        // All four values must match exactly, so a cell moved or resized after placing no longer
        // finds its region and a message is shown.
        if (x == left && y == top && region.width == width && region.height == height)
            return &region;
    }
    host_.ShowMessage("FindMonitorForFrame not found!");
    return nullptr;
}

void CellLists::ResetMonitorUsage()
{
    ZkVMonitorManager& monitors = layout_.monitors;
    // Both kinds of marks (first argument 0 and 1) are cleared for all regions before the debug
    // cell and kept cells mark theirs again.
    monitors.SetUsageFlag(0, 0, nullptr, true);
    monitors.SetUsageFlag(1, 0, nullptr, true);
    if (TSBaseFrame* debug = host_.DebugFrame())
        if (ZkVMonitor* region = FindMonitorForFrame(debug))
            monitors.SetUsageFlag(0, 1, region, true);
    for (TSBaseFrame* cell : frames)
        if (ZkVMonitor* region = FindMonitorForFrame(cell))
            monitors.SetUsageFlag(1, 1, region, true);
}

void CellLists::Delete(std::vector<TSBaseFrame*>& list)
{
    // Taken out of the list first: nothing that runs while a cell goes can reach it again.
    std::vector<TSBaseFrame*> cells;
    cells.swap(list);
    for (TSBaseFrame* cell : cells) {
        cell->DetachFrame();
        delete cell;
    }
}

void CellLists::DeleteFrames()
{
    Delete(frames);
}

void CellLists::DeleteOldFrames()
{
    Delete(oldFrames);
}

void CellLists::AppendFramesToOld()
{
    // The cells are now in both lists; `frames` must be cleared afterwards, as in `RetireFrames`,
    // or deleting both lists would delete each cell twice.
    oldFrames.insert(oldFrames.end(), frames.begin(), frames.end());
}

void CellLists::RetireFrames()
{
    // The screen two back goes first; clearing `frames` without deleting leaves the cells owned by
    // `oldFrames` alone.
    DeleteOldFrames();
    AppendFramesToOld();
    frames.clear();
}

// One line per revealed cell: its kind, its rectangle in the window and what it shows (the text of a
// quote cell on one line, the file of a picture cell). Tests of the real program find the cells on
// a screenshot by it.
void CellLists::LogRevealedCell(TSBaseFrame* cell)
{
    std::string kind, content;
    // Date cells are not logged.
    if (dynamic_cast<TDateFrame*>(cell) != nullptr)
        return;
    if (auto* quote = dynamic_cast<TQuoteFrame*>(cell)) {
        kind = "Quote cell";
        content = quote->shownText;
        // CR LF is replaced before a lone LF, so "a\r\nb" becomes "a\\nb" with no stray CR left in
        // the line.
        ZK_ReplaceAll(content, "\r\n", "\\n", false);
        ZK_ReplaceAll(content, "\n", "\\n", false);
    } else if (auto* image = dynamic_cast<TImageFrame*>(cell)) {
        kind = "Image cell";
        content = image->fileName;
    } else {
        return;
    }
    int left = 0, top = 0, width = 0, height = 0;
    cell->GetFrameBounds(left, top, width, height);
    host_.DebugLog(kind + ": [" + ZK_LongToString(left) + "," + ZK_LongToString(top) + "] [" + ZK_LongToString(width) +
                   "x" + ZK_LongToString(height) + "] " + content);
}

bool CellLists::Stopped() const
{
    return host_.Closing() || host_.AbortRequested();
}

void CellLists::RevealFrames()
{
    const ShowOptions options = host_.ReadShowOptions();
    const bool showNow = !options.preloadPanelsFirst;
    const bool showName = options.filenameImageDebug && !host_.PreviewMode();
    // The count is fixed at the start; the total logged is this count even when the loop stops
    // early or the list changes.
    const std::size_t count = frames.size();
    int hint = -1;
    // By index: the messages that run between cells may change the list.
    for (std::size_t i = 0; i < count && i < frames.size(); ++i) {
        TSBaseFrame* cell = frames[i];
        // When movie stills are kept close, a hint of zero or more is advanced by the closeness
        // for each following cell; otherwise every cell is passed -1.
        if (!options.keepMovieStillClose)
            hint = -1;
        else if (hint >= 0)
            hint += options.movieFrameCloseness;
        cell->SetShowFileName(showName);
        // A failing cell is logged, but it is still logged as revealed and shown, and the loop
        // goes on with the next cell.
        try {
            cell->LoadContent(hint);
        } catch (const std::exception& error) {
            host_.DebugLog(std::string("Cell content failed to load: ") + error.what());
        } catch (...) {
            host_.DebugLog("Cell content failed to load");
        }
        LogRevealedCell(cell);
        if (showNow)
            cell->setVisible(true);
        // Lets the window paint and handle input between cells; `Stopped` is checked right after,
        // so a close or an abort ends the loop.
        host_.ProcessMessages();
        if (Stopped())
            break;
    }
    // Pictures decode on worker threads: the screen stands once they have arrived, so that the
    // previous cells stay until then.
    TImageFrame::WaitForPictures(frames, [this] { return Stopped(); });
    // Pictures gone or unreadable by the time their cells loaded, or whose pixels could not be
    // decoded: the cells stand empty, and the log says which.
    for (TSBaseFrame* cell : frames)
        if (const auto* image = dynamic_cast<const TImageFrame*>(cell); image != nullptr && image->ContentFailed())
            host_.DebugLog("Cell content failed to load: " + image->fileName);
    // With preloading, the cells were loaded hidden and are shown only here, after the pictures
    // have arrived, and not while the window is closing.
    if (!showNow && !host_.Closing()) {
        for (std::size_t i = 0; i < frames.size(); ++i) {
            frames[i]->setVisible(true);
            host_.ProcessMessages();
            if (Stopped())
                break;
        }
    }
    host_.DebugLog("Total Frames Drawn on Current Screen: " + ZK_LongToString(long(count)));
}

void CellLists::RefreshFrameCaptions()
{
    // Uses the same rule as `RevealFrames`, so captions refreshed later match those set at reveal.
    const bool showName = host_.ReadShowOptions().filenameImageDebug && !host_.PreviewMode();
    for (TSBaseFrame* cell : frames) {
        cell->SetShowFileName(showName);
        cell->RefreshCaption();
    }
}
