// The cells of the screen being built or shown and of the screen before it: creating a cell on a
// region, the usage marks of the regions, retiring and deleting screens, and the reveal.
#pragma once

#include <vector>

class ScreenLayout;
class ShowHost;
class TSBaseFrame;
class TQuoteFrame;
class TDateFrame;
class TImageFrame;
class TDebugFrame;
class ZkVMonitor;

class CellLists
{
public:
    CellLists(ShowHost& host, ScreenLayout& layout) : host_(host), layout_(layout) {}
    CellLists(const CellLists&) = delete;
    CellLists& operator=(const CellLists&) = delete;
    // Cells still listed at the end belong to their parent window, which deletes them.
    ~CellLists() = default;

    TQuoteFrame* CreateQuoteFrame(ZkVMonitor* region);
    TDateFrame* CreateDateFrame(ZkVMonitor* region);
    TImageFrame* CreateImageFrame(ZkVMonitor* region);
    // Placed like a cell but kept in neither list.
    TDebugFrame* CreateDebugFrame(ZkVMonitor* region);
    // Puts the cell hidden on the region's rectangle in the window, keeps it (keep) and marks the
    // region and every region overlapping it used.
    TSBaseFrame* PlaceFrame(TSBaseFrame* cell, ZkVMonitor* region, bool keep);
    bool AddFrameToKeepListOrError(TSBaseFrame* cell);
    // The first region whose window rectangle is the cell's; null (with a message) when none is.
    ZkVMonitor* FindMonitorForFrame(TSBaseFrame* cell);
    void ResetMonitorUsage();
    void DeleteFrames();
    void DeleteOldFrames();
    void AppendFramesToOld();
    // The current screen becomes the previous one.
    void RetireFrames();
    // Loads and shows the current cells, letting messages run after each; a close or an abort
    // stops it. A cell whose content fails to load is shown with its background.
    void RevealFrames();
    void RefreshFrameCaptions();

    std::vector<TSBaseFrame*> frames;    // the screen being built or shown, in placement order
    std::vector<TSBaseFrame*> oldFrames; // the screen before it

private:
    template <class Cell>
    Cell* Create(Cell* cell, ZkVMonitor* region, bool keep);
    static void Delete(std::vector<TSBaseFrame*>& list);
    bool Stopped() const;
    void LogRevealedCell(TSBaseFrame* cell);

    ShowHost& host_;
    ScreenLayout& layout_;
};
