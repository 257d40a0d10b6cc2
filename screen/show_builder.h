// The show builder: lays out a whole new screen of quote, date and image cells on free regions in
// up to 25 attempts, then reveals the first complete one (or the last). It lets messages run
// between its steps; a close or a relayout request ends it at the next of them.
#pragma once

#include "screen/zk_vmonitor.h"

#include <cstdint>
#include <string>
#include <vector>

class BookStore;
class CellLists;
class ConfigEntryBook;
class ImagesInUse;
class ScreenLayout;
class ShowHost;
struct BagPick;
struct CellKindOptions;
struct ShowOptions;

template <class T>
class ZkConfigManager;
class ConfigEntry;

class ShowBuilder
{
public:
    static constexpr int kMaxAttempts = 25;

    ShowBuilder(ShowHost& host, ScreenLayout& layout, CellLists& cells, ImagesInUse& images)
        : host_(host), layout_(layout), cells_(cells), images_(images)
    {}

    // Returns at once while a build runs, while closing or with a relayout pending.
    void BuildScreen();
    // Called after a layout when its option is checked; it does nothing.
    void ExpandIntoEmpty() {}
    int GetCropSizingPercent();
    // The image cells' shrink limit for an item of the crop-sizing option.
    static int CropSizingPercent(int item);
    // The image ratio limits while cropping, by the crop-ratio option's item.
    static void ApplyCropRatioRule(int mode, int& minRatio, int& maxRatio);
    int get_NonRepeating_RandomImageIndex(ZkConfigManager<ConfigEntry>* list);
    // The same with the pass of the list's random order that the picture belongs to.
    BagPick NextPick(ZkConfigManager<ConfigEntry>* list);

private:
    enum class AttemptEnd { Complete, Failed, Stopped };
    struct Targets
    {
        bool allowClosest = true;
        int minQuotes = 0;
        int maxQuotes = 0;
        int minImages = 0;
        int maxImages = 0;
        int minDates = 0;
        int maxDates = 0;
        bool fill = false;
    };
    struct Attempt
    {
        int nQuotes = 0;
        int nDates = 0;
        int placedQuotes = 0;
        int placedDates = 0;
        int placedImages = 0;
        bool imagesDone = false;
        bool haveWholeImage = false;
        bool fixedText = false;
        int cropRatioMode = 0;
    };
    enum class StepEnd { Done, Failed };
    enum class PickEnd { Picked, AllGone, Error };

    AttemptEnd RunAttempt(const ShowOptions& options);
    StepEnd QuoteStep(const ShowOptions& options, Attempt& attempt);
    StepEnd DateStep(const ShowOptions& options, Attempt& attempt);
    StepEnd ImageStep(const ShowOptions& options, Attempt& attempt);
    ZkConfigManager<ConfigEntry>* ChooseImageList(const ShowOptions& options, const Attempt& attempt);
    PickEnd PickPicture(ZkConfigManager<ConfigEntry>& list, BagPick& pick, std::string& path);
    RegionRequest Request(const CellKindOptions& kind, bool requireWhole) const;

    // Lets messages run; true when the build must stop.
    bool PumpAndTestStop();
    bool Stopped() const;
    // The current book and store, and whether they belong to the book list (a rescan frees them).
    void SetCurrentBook(ConfigEntryBook* book, BookStore* store);
    // After anything that may have let messages or scripts run: forgets the book and the in-use
    // pictures that a rescan took away.
    void Revalidate();

    ShowHost& host_;
    ScreenLayout& layout_;
    CellLists& cells_;
    ImagesInUse& images_;

    Targets targets_;
    ConfigEntryBook* currentBook_ = nullptr;
    BookStore* currentStore_ = nullptr;
    bool bookInList_ = false;
    bool storeInList_ = false;
    std::uint64_t booksGeneration_ = 0;      // of the book list when the current book was taken
    std::uint64_t pairsBooksGeneration_ = 0; // of the book list when the in-use pairs were last checked
    std::string lastImagePath_;              // the last picture placed in this build; empty for none
    bool haveLastImage_ = false;
    std::string quoteText_;
    std::string dateText_;
};
