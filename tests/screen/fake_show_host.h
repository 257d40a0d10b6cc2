// A show host without a main window, and cells that only record what is asked of them: the
// layout, the cell lists and the builder run against these in the tests and the benchmarks.
// Needs a QApplication (the cells are widgets).
#pragma once

#include "platform/rect_qt.h"
#include "screen/cell_fonts.h"
#include "screen/cell_lists.h"
#include "screen/image_frame.h"
#include "screen/images_in_use.h"
#include "screen/quote_frame.h"
#include "screen/screen_layout.h"
#include "screen/show_builder.h"
#include "screen/show_host.h"
#include "utility/zk_random.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// What happened to the cells, in order ("load 3", "show 3", "delete 3" with the cell's number).
struct CellEvents
{
    std::vector<std::string> events;
    int nextNumber = 0;
};

class FakeFonts : public CellFontSource
{
public:
    FontSpec ChooseRandomFont() override { return FontSpec{}; }
    std::optional<FontSpec> DateFont() override { return std::nullopt; }
};

// Records its loads, shows and deletion; an image cell may claim a movie frame or fail to load,
// or load for real.
template <class Base>
class Recorded : public Base
{
public:
    template <class... Args>
    Recorded(CellEvents& events, Args&&... args) : Base(std::forward<Args>(args)...), events_(events)
    {
        number = events_.nextNumber++;
    }
    ~Recorded() override
    {
        // Cells are detached from the window before they go.
        events_.events.push_back((this->parentWidget() == nullptr ? "delete " : "delete attached ") +
                                 std::to_string(number));
    }
    void LoadContent(int& movieFrame) override
    {
        hints.push_back(movieFrame);
        events_.events.push_back("load " + std::to_string(number));
        if (failToLoad)
            throw std::runtime_error("broken picture");
        if (loadForReal) {
            Base::LoadContent(movieFrame);
            return;
        }
        if (movieFrameShown >= 0)
            movieFrame = movieFrameShown;
    }
    void setVisible(bool visible) override
    {
        if (visible)
            events_.events.push_back("show " + std::to_string(number));
        Base::setVisible(visible);
    }

    int number = 0;
    std::vector<int> hints;
    int movieFrameShown = -1;
    bool failToLoad = false;
    bool loadForReal = false; // else nothing is read or decoded

private:
    CellEvents& events_;
};

using FakeQuoteCell = Recorded<TQuoteFrame>;
using FakeDateCell = Recorded<TDateFrame>;
using FakeImageCell = Recorded<TImageFrame>;

inline CellKindOptions KindLimits(bool spanMonitors)
{
    return {100, 9999, 100, 1300, 100, 600, spanMonitors, false, false};
}

// The options' defaults.
inline ShowOptions DefaultShowOptions()
{
    ShowOptions options;
    options.quote = KindLimits(false);
    options.date = KindLimits(false);
    options.image = KindLimits(true);
    return options;
}

class FakeShowHost : public ShowHost
{
public:
    FakeShowHost()
    {
        show = DefaultShowOptions();
        layoutOptions.splitMonitors = true;
        layoutOptions.splitColumns = 3;
        layoutOptions.splitRows = 3;
    }
    ~FakeShowHost() override
    {
        // The window deletes the cells still on it, as the main window does at the end of a run.
        window.reset();
    }

    // The screens of the platform (an offscreen screens file) as the monitors and the desktop.
    void UsePlatformScreens()
    {
        screens.clear();
        desktop = {};
        for (const QScreen* screen : QGuiApplication::screens()) {
            screens.push_back(vl::ToRect(screen->geometry()));
            desktop = desktop.United(screens.back());
        }
        client = desktop;
    }

    void AddBook(const std::vector<std::string>& quotes, int images = 0)
    {
        auto* book = new ConfigEntryBook();
        book->store.quotes = quotes;
        book->store.quoteCount = static_cast<int>(quotes.size());
        book->store.keepInMemory = true;
        for (int i = 0; i < images; ++i)
            book->images->entries.push_back(
                new ConfigEntry("/" + quotes.at(0) + "/b" + std::to_string(i) + ".png", ""));
        books.entries.push_back(book);
        books.CountQuotes();
    }

    void AddDefaultImages(int count)
    {
        for (int i = 0; i < count; ++i)
            defaultImages.entries.push_back(new ConfigEntry("/pics/d" + std::to_string(i) + ".png", ""));
    }

    bool WindowedMode() const override { return windowed; }
    bool PreviewMode() const override { return preview; }
    bool Closing() const override { return closing; }
    bool AbortRequested() const override { return abort; }
    bool RelayoutPending() const override { return relayoutPending; }
    bool BuildingScreen() const override { return building; }
    void SetBuildFlags(bool buildingNow, bool abortNow) override
    {
        building = buildingNow;
        abort = abortNow;
    }
    LayoutOptions ReadLayoutOptions() override { return layoutOptions; }
    ShowOptions ReadShowOptions() override { return show; }
    std::vector<vl::Rect> MonitorBounds() override { return screens; }
    vl::Rect DesktopRect() override { return desktop; }
    vl::Rect ClientArea() override { return client; }
    QWidget* CellParent() override { return window.get(); }
    void ProcessMessages() override
    {
        ++pumps;
        QCoreApplication::processEvents();
        if (onPump)
            onPump(pumps);
    }
    void StopAutoAdvance() override { advanceArmed = false; }
    void StopTimersForBuild() override { advanceArmed = false; }
    void ArmAutoAdvance() override { advanceArmed = true; }
    void UpdateFastFrameTimer() override { ++fastTimerUpdates; }
    ZkBookManager& Books() override { return books; }
    ZkConfigEntryManager& DefaultImages() override { return defaultImages; }
    std::string AwayText() override { return away; }
    void ApplyFolderChanges() override {}
    bool PictureExists(const std::string& path) override { return gone.count(path) == 0; }
    void LoadCustomTexts() override { order.Reset(static_cast<int>(customTexts.size())); }
    const std::vector<std::string>& CustomTexts() override { return customTexts; }
    ZkRandVectT& CustomTextOrder() override { return order; }
    void ForgetScriptedImageLists() override {}
    void RunImageListScriptsOnce(ZkConfigEntryManager* list) override
    {
        if (onImageScripts)
            onImageScripts(list);
    }
    void ProcessMetaQuote(std::string& text, BookStore*& store, ConfigEntryBook*& book, ZkVMonitor* region) override
    {
        if (onMetaQuote)
            onMetaQuote(text, store, book, region);
    }
    TQuoteFrame* NewQuoteFrame() override { return Track(new FakeQuoteCell(events, fonts)); }
    TDateFrame* NewDateFrame() override { return Track(new FakeDateCell(events, fonts)); }
    TImageFrame* NewImageFrame() override
    {
        auto* cell = new FakeImageCell(events);
        if (prepareImageCell)
            prepareImageCell(*cell);
        return Track(cell);
    }
    TDebugFrame* NewDebugFrame() override { return new TDebugFrame(); }
    TSBaseFrame* DebugFrame() override { return nullptr; }
    void DebugLog(const std::string& text) override
    {
        if (keepLog)
            log.push_back(text);
    }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }

    bool windowed = false;
    bool preview = false;
    bool closing = false;
    bool abort = false;
    bool relayoutPending = false;
    bool building = false;
    bool advanceArmed = false;
    int fastTimerUpdates = 0;
    int pumps = 0;
    bool keepLog = true;
    LayoutOptions layoutOptions;
    ShowOptions show;
    std::vector<vl::Rect> screens{vl::Rect::FromSize(0, 0, 1920, 1080)};
    vl::Rect desktop = vl::Rect::FromSize(0, 0, 1920, 1080);
    vl::Rect client = vl::Rect::FromSize(0, 0, 1920, 1080);
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    ZkBookManager books;
    ZkConfigEntryManager defaultImages;
    std::string away;
    std::vector<std::string> customTexts;
    ZkRandVectT order;
    std::vector<std::string> log;
    std::vector<std::string> messages;
    CellEvents events;
    FakeFonts fonts;
    std::vector<TSBaseFrame*> made; // every cell made, in order (may be deleted by now)
    std::set<std::string> gone;     // pictures whose files are gone
    std::function<void(int pump)> onPump;
    std::function<void(ZkConfigEntryManager*)> onImageScripts;
    std::function<void(std::string&, BookStore*&, ConfigEntryBook*&, ZkVMonitor*)> onMetaQuote;
    std::function<void(FakeImageCell&)> prepareImageCell;

private:
    template <class Cell>
    Cell* Track(Cell* cell)
    {
        made.push_back(cell);
        return cell;
    }
};

// The screen folder's parts wired to a fake host, as the main window wires them to itself.
struct ShowRig
{
    // ZK_RandomInt seeds itself from the time at its first call: that call happens here, so a
    // test's own seed stays in force.
    ShowRig() { ZK_RandomInt(0, 0); }

    FakeShowHost host;
    ScreenLayout layout{host};
    CellLists cells{host, layout};
    ImagesInUse images;
    ShowBuilder builder{host, layout, cells, images};

    void Relayout() { layout.BuildVirtualMonitors(cells); }
};
