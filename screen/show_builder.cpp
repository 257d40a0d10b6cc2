/*
 * Builds one screen of quote, date and image cells on regions picked from the ScreenLayout's list,
 * placing them through CellLists and tracking pictures through ImagesInUse. BuildScreen runs up to
 * kMaxAttempts attempts, stopping at the first complete or stopped one. Each attempt clears the
 * previous attempt's cells and then loops in rounds of QuoteStep, DateStep and ImageStep, each
 * placing at most one cell per round. targets_ lives for the whole build, while an Attempt lives
 * for one attempt. Whenever messages or scripts may have run, Revalidate is called, because a book
 * rescan can free the current book and the image lists whose pictures are in use.
 */
#include "screen/show_builder.h"

#include "collections/book_manager.h"
#include "screen/cell_lists.h"
#include "screen/image_frame.h"
#include "screen/images_in_use.h"
#include "screen/quote_frame.h"
#include "screen/screen_layout.h"
#include "screen/show_host.h"
#include "utility/zk_random.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <unordered_set>

namespace {

const char* const kSupportAddress = "support@quazelworks.example";

// Pictures whose files are gone that one pick passes over before it gives up: a list may name
// files deleted since its last scan, but a library deleted whole must not be stat'ed whole.
constexpr int kMostGonePassedOver = 64;

// The controls' trim: every character up to and including the space goes at both ends.
std::string TrimControls(const std::string& text)
{
    // Bytes are compared as unsigned char, so bytes from 128 up are kept; for example "\t hi \n"
    // becomes "hi".
    std::size_t first = 0;
    std::size_t end = text.size();
    while (first < end && static_cast<unsigned char>(text[first]) <= ' ')
        ++first;
    while (end > first && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    return text.substr(first, end - first);
}

// Truncates toward zero; for example 801 at scale 0.25 gives 200.25, which becomes 200.
int Scaled(int value, double scale)
{
    return static_cast<int>(std::trunc(static_cast<double>(static_cast<unsigned>(value)) * scale));
}

// Only the address is compared, so a pointer that no longer points to a live book can still be
// tested safely.
bool Contains(const std::vector<ConfigEntryBook*>& books, const void* item)
{
    return std::any_of(books.begin(), books.end(), [&](const ConfigEntryBook* book) { return book == item; });
}

bool ContainsStore(const std::vector<ConfigEntryBook*>& books, const BookStore* store)
{
    // A store matches when it is the store member embedded in one of the listed books.
    return std::any_of(books.begin(), books.end(), [&](const ConfigEntryBook* book) { return &book->store == store; });
}

// Step 14 of every build, however it ends: the flags go down, and a build ended by an exception
// still leaves the show advancing.
class BuildGuard
{
public:
    // The current count of uncaught exceptions is recorded, so the destructor can tell whether it
    // runs during unwinding.
    explicit BuildGuard(ShowHost& host) : host_(host), exceptions_(std::uncaught_exceptions())
    {
        host_.SetBuildFlags(true, false);
    }
    ~BuildGuard()
    {
        host_.SetBuildFlags(false, false);
        // On a normal return, BuildScreen arms the advance itself or leaves it off; only an
        // exception that passes through arms it here.
        if (std::uncaught_exceptions() > exceptions_ && !host_.Closing())
            host_.ArmAutoAdvance();
    }
    BuildGuard(const BuildGuard&) = delete;
    BuildGuard& operator=(const BuildGuard&) = delete;

private:
    ShowHost& host_;
    int exceptions_;
};

} // namespace

// The results are the image cell's shrink limit: items 0 to 6 map to 100, 0, 75, 50, 25, 10 and 5,
// and any other item (such as the option's default of 7) gives -1.
int ShowBuilder::CropSizingPercent(int item)
{
    switch (item) {
    case 0:
        return 100;
    case 1:
        return 0;
    case 2:
        return 75;
    case 3:
        return 50;
    case 4:
        return 25;
    case 5:
        return 10;
    case 6:
        return 5;
    default:
        return -1;
    }
}

int ShowBuilder::GetCropSizingPercent()
{
    return CropSizingPercent(host_.ReadShowOptions().cropSizing);
}

// Only modes 1 to 3 change the limits; RunAttempt passes 0 unless crop-or-stretch is 1, which
// leaves them as the options give them.
void ShowBuilder::ApplyCropRatioRule(int mode, int& minRatio, int& maxRatio)
{
    switch (mode) {
    // Example: a minimum of 150 and a maximum of 80 become 100 and 100, then the maximum grows to
    // 150.
    case 1:
        if (minRatio > 100)
            minRatio = 100;
        if (maxRatio < 100)
            maxRatio = 100;
        maxRatio = static_cast<int>(std::trunc(1.5 * maxRatio));
        break;
    // Example: with a maximum of 200 the minimum is capped at 15000 / 200 = 75, then the maximum
    // becomes 300.
    case 2:
        // The minimum comes from the maximum before that grows.
        if (maxRatio > 1 && minRatio > 15000.0 / maxRatio)
            minRatio = static_cast<int>(std::trunc(15000.0 / maxRatio));
        maxRatio = static_cast<int>(std::trunc(1.5 * maxRatio));
        break;
    case 3:
        minRatio = 0;
        maxRatio = 9999;
        break;
    default:
        break;
    }
}

// Only the index is returned; a null list yields the index of a default BagPick.
int ShowBuilder::get_NonRepeating_RandomImageIndex(ZkConfigManager<ConfigEntry>* list)
{
    return NextPick(list).index;
}

BagPick ShowBuilder::NextPick(ZkConfigManager<ConfigEntry>* list)
{
    return list == nullptr ? BagPick{} : images_.NextNonRepeatingPick(*list);
}

bool ShowBuilder::Stopped() const
{
    return host_.Closing() || host_.AbortRequested();
}

// Revalidate follows the pump because the messages may have rescanned the books.
bool ShowBuilder::PumpAndTestStop()
{
    host_.ProcessMessages();
    Revalidate();
    return Stopped();
}

// The membership flags and the generation tell Revalidate later whether a rescan freed this book
// or store.
void ShowBuilder::SetCurrentBook(ConfigEntryBook* book, BookStore* store)
{
    const std::vector<ConfigEntryBook*>& books = host_.Books().entries;
    currentBook_ = book;
    currentStore_ = store;
    bookInList_ = book != nullptr && Contains(books, book);
    storeInList_ = store != nullptr && ContainsStore(books, store);
    booksGeneration_ = host_.Books().Generation();
}

// A book that was in the list when it was taken is dropped after a rescan, while one outside the
// list, such as one a script handed back, is kept.
void ShowBuilder::Revalidate()
{
    ZkBookManager& books = host_.Books();
    const std::uint64_t generation = books.Generation();
    if (generation != booksGeneration_) {
        // The books were rescanned since the current book was taken: it is gone with them.
        SetCurrentBook(bookInList_ ? nullptr : currentBook_, storeInList_ ? nullptr : currentStore_);
    }
    // With an unchanged generation no list can be gone, so the predicate keeps every pair.
    if (generation == pairsBooksGeneration_) {
        images_.DropStale([](const ImagesInUse::Pair&) { return true; });
        return;
    }
    // The old books and their image lists are gone: only pairs of lists that still exist stay.
    pairsBooksGeneration_ = generation;
    // The live set holds the default list, every listed book's list, and the current book's list
    // even when that book is outside the list.
    std::unordered_set<const ZkConfigEntryManager*> live{&host_.DefaultImages()};
    for (const ConfigEntryBook* book : books.entries)
        live.insert(book->images.get());
    if (currentBook_ != nullptr)
        live.insert(currentBook_->images.get());
    images_.DropStale([&](const ImagesInUse::Pair& pair) { return live.count(pair.list) != 0; });
}

// Sizes are scaled into the preview or window client area, while ratios are passed unscaled; for
// example, a minimum width of 400 at scale 0.2 becomes 80.
RegionRequest ShowBuilder::Request(const CellKindOptions& kind, bool requireWhole) const
{
    RegionRequest request;
    request.noEvenSpans = !kind.spanEvenCells;
    request.allowUnequal = kind.spanUnequalMonitors;
    request.allowSpan = kind.spanMonitors;
    request.requireWhole = requireWhole;
    request.minWidth = Scaled(kind.minWidth, layout_.previewScaleX);
    request.maxWidth = Scaled(kind.maxWidth, layout_.previewScaleX);
    request.minHeight = Scaled(kind.minHeight, layout_.previewScaleY);
    request.maxHeight = Scaled(kind.maxHeight, layout_.previewScaleY);
    request.minRatio = kind.minRatio;
    request.maxRatio = kind.maxRatio;
    request.allowClosest = targets_.allowClosest;
    return request;
}

void ShowBuilder::BuildScreen()
{
    if (host_.BuildingScreen() || host_.Closing() || host_.RelayoutPending())
        return;
    // The guard sets the building flag and clears abort, and resets both on every way out of this
    // method.
    BuildGuard guard(host_);
    ShowOptions options = host_.ReadShowOptions();
    targets_ = Targets{};
    targets_.allowClosest = options.cellFixups;
    host_.StopTimersForBuild();
    host_.ApplyFolderChanges();
    cells_.RetireFrames();

    // The book and the last picture of the build start empty; pictures of an abandoned build
    // are still in use and go back with the first attempt.
    SetCurrentBook(nullptr, nullptr);
    haveLastImage_ = false;
    lastImagePath_.clear();
    Revalidate();

    // A showQuote of 2 or any other value leaves both quote targets at 0, so no quotes are placed.
    if (options.showQuote == 0 || options.showQuote == 1) {
        targets_.minQuotes = options.showQuote == 0 ? 1 : 0;
        targets_.maxQuotes = options.maxQuoteCells;
    }
    targets_.minImages = options.imagesMin;
    targets_.maxImages = options.imagesMax;
    // Without date messages both date targets stay 0.
    if (options.dateMessages) {
        targets_.minDates = options.datesMin;
        targets_.maxDates = options.datesMax;
    }
    targets_.fill = options.imageFill;

    host_.LoadCustomTexts();
    host_.CustomTextOrder().Shuffle();
    host_.ForgetScriptedImageLists();

    using Clock = std::chrono::steady_clock;
    Clock::time_point stepStart = Clock::now();
    // The loop ends on a Complete or Stopped attempt; after 25 failed attempts, the cells of the
    // last one stay.
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        // Options may change while messages run; each attempt reads them afresh.
        options = host_.ReadShowOptions();
        const AttemptEnd end = RunAttempt(options);
        if (end != AttemptEnd::Failed)
            break;
    }

    // A close or relayout during the attempts keeps the previous screen's cells from being
    // revealed and deletes them.
    if (PumpAndTestStop()) {
        cells_.DeleteOldFrames();
        return;
    }
    if (options.expandIntoEmpty)
        ExpandIntoEmpty();
    // With this option the old screen goes before the reveal; otherwise it is deleted after the
    // reveal.
    if (options.clearPreviousFirst) {
        cells_.DeleteOldFrames();
        host_.ProcessMessages();
    }
    if (!host_.Closing()) {
        host_.StepTimed("layout", Clock::now() - stepStart);
        stepStart = Clock::now();
        cells_.RevealFrames();
        host_.StepTimed("reveal", Clock::now() - stepStart);
        images_.ClearImagesInUse();
    }
    if (!host_.Closing()) {
        cells_.DeleteOldFrames();
        host_.ArmAutoAdvance();
        host_.UpdateFastFrameTimer();
    }
}

// Each attempt starts from nothing: the previous attempt's cells are deleted, its pictures are
// returned and the monitor usage is reset.
ShowBuilder::AttemptEnd ShowBuilder::RunAttempt(const ShowOptions& options)
{
    cells_.DeleteFrames();
    Revalidate();
    images_.ReturnImagesInUse();
    if (PumpAndTestStop())
        return AttemptEnd::Stopped;
    cells_.ResetMonitorUsage();

    Attempt attempt;
    // The counts are drawn per attempt; the targets bound them, and the steps below may lower
    // them.
    attempt.nQuotes = ZK_RandomInt(targets_.minQuotes, targets_.maxQuotes);
    attempt.nDates = ZK_RandomInt(targets_.minDates, targets_.maxDates);
    attempt.cropRatioMode = options.cropOrStretch == 1 ? options.cropRatioLimits : 0;

    // Away text takes precedence over the override text, and either counts as fixed only when it
    // is not blank after trimming.
    const std::string away = host_.AwayText();
    if (!away.empty()) {
        quoteText_ = TrimControls(away);
        attempt.fixedText = !quoteText_.empty();
    } else if (options.overrideEnabled) {
        quoteText_ = TrimControls(options.overrideText);
        attempt.fixedText = !quoteText_.empty();
    }
    if (attempt.fixedText) {
        attempt.nQuotes = 1;
        if (options.hideDateOnQuickMessage)
            attempt.nDates = 0;
    }
    // With no quotes in any book and no fixed text, the attempt places no quote cells.
    if (host_.Books().totalQuotes < 1 && !attempt.fixedText)
        attempt.nQuotes = 0;

    // Each round places at most one quote, one date and one image; a step that cannot place a cell
    // lowers its count or sets imagesDone, so the rounds always reach completion or failure.
    for (;;) {
        if (PumpAndTestStop())
            return AttemptEnd::Stopped;
        if (QuoteStep(options, attempt) == StepEnd::Failed || DateStep(options, attempt) == StepEnd::Failed)
            return AttemptEnd::Failed;
        if (PumpAndTestStop())
            return AttemptEnd::Stopped;
        if (ImageStep(options, attempt) == StepEnd::Failed)
            return AttemptEnd::Failed;
        if (attempt.placedQuotes >= attempt.nQuotes && attempt.imagesDone && attempt.placedDates >= attempt.nDates)
            return AttemptEnd::Complete;
    }
}

ShowBuilder::StepEnd ShowBuilder::QuoteStep(const ShowOptions& options, Attempt& attempt)
{
    if (attempt.placedQuotes >= attempt.nQuotes)
        return StepEnd::Done;
    const RegionRequest request = Request(options.quote, false);
    ZkBookManager& books = host_.Books();
    if (!attempt.fixedText) {
        BookStore* store = nullptr;
        ConfigEntryBook* book = nullptr;
        quoteText_ = books.GetRandomQuote(store, book);
        SetCurrentBook(book, store);
    }
    ZkVMonitor* region = nullptr;
    // With neither a book nor fixed text, no region is picked, and the step ends as though no
    // region were free.
    if (currentBook_ != nullptr || attempt.fixedText)
        region = layout_.PickRandomAvailableMonitor(request, false);
    // Falling short of the minimum fails the whole attempt; otherwise the count is capped at what
    // has been placed so far.
    if (region == nullptr) {
        if (attempt.placedQuotes < targets_.minQuotes)
            return StepEnd::Failed;
        attempt.nQuotes = attempt.placedQuotes;
        return StepEnd::Done;
    }

    // A script may let messages run and rescan the books: a book it hands back that was in the
    // list before and is gone now is not used.
    const std::vector<ConfigEntryBook*> booksBefore = books.entries;
    const std::uint64_t generationBefore = books.Generation();
    BookStore* store = currentStore_;
    ConfigEntryBook* book = currentBook_;
    host_.ProcessMetaQuote(quoteText_, store, book, region);
    if (books.Generation() != generationBefore) {
        if (Contains(booksBefore, book) && !Contains(books.entries, book))
            book = nullptr;
        if (ContainsStore(booksBefore, store) && !ContainsStore(books.entries, store))
            store = nullptr;
    }
    SetCurrentBook(book, store);
    Revalidate();

    // A script that empties the text still counts as a placed quote, and it also ends quotes for
    // this attempt.
    if (quoteText_.empty()) {
        attempt.placedQuotes += 1;
        if (attempt.nQuotes > attempt.placedQuotes)
            attempt.nQuotes = attempt.placedQuotes;
        return StepEnd::Done;
    }
    layout_.monitors.SetUsageFlag(1, 1, region, true);
    TQuoteFrame* cell = cells_.CreateQuoteFrame(region);
    // Formatting is done after the script, so it applies to the text the script returned.
    quoteText_ = ZkBookManager::FormatQuoteText(quoteText_);
    cell->DoSetAndFitText(quoteText_, 0);
    attempt.placedQuotes += 1;
    return StepEnd::Done;
}

ShowBuilder::StepEnd ShowBuilder::DateStep(const ShowOptions& options, Attempt& attempt)
{
    if (attempt.placedDates >= attempt.nDates)
        return StepEnd::Done;
    const std::vector<std::string>& texts = host_.CustomTexts();
    const ZkRandVectT& order = host_.CustomTextOrder();
    const std::size_t position = static_cast<std::size_t>(attempt.placedDates);
    // Running out of custom texts, or of their shuffled order, ends dates for this attempt without
    // failing it.
    if (texts.size() <= position || order.indices.size() <= position) {
        attempt.nDates = attempt.placedDates;
        return StepEnd::Done;
    }
    // The nth date uses the nth entry of the shuffled order; for example, with order {1, 0} the
    // first date shows texts[1].
    const std::size_t text = static_cast<std::size_t>(order.indices[position]);
    dateText_ = text < texts.size() ? texts[text] : std::string();
    ZkVMonitor* region = layout_.PickRandomAvailableMonitor(Request(options.date, false), false);
    if (region == nullptr) {
        if (attempt.placedDates < targets_.minDates)
            return StepEnd::Failed;
        attempt.nDates = attempt.placedDates;
        return StepEnd::Done;
    }
    layout_.monitors.SetUsageFlag(1, 1, region, true);
    TDateFrame* cell = cells_.CreateDateFrame(region);
    cell->DoSetAndFitText(dateText_, 0);
    attempt.placedDates += 1;
    return StepEnd::Done;
}

// Returns either the current book's list or the default list; a missing book, or one without
// images, always gives the defaults.
ZkConfigEntryManager* ShowBuilder::ChooseImageList(const ShowOptions& options, const Attempt& attempt)
{
    ZkConfigEntryManager* defaults = &host_.DefaultImages();
    if (currentBook_ == nullptr)
        SetCurrentBook(host_.Books().PickRandomBook(), currentStore_);
    if (currentBook_ == nullptr || currentBook_->GetImageCount() <= 0)
        return defaults;
    switch (options.imageDirMode) {
    case 0:
        return currentBook_->images.get();
    case 1:
        // Only the attempt's first image comes from the book.
        return attempt.placedImages == 0 ? currentBook_->images.get() : defaults;
    case 2: {
        // Both lists' scripts run first, so the counts weighed below are current; a rescan during
        // them can clear the book.
        host_.RunImageListScriptsOnce(currentBook_->images.get());
        Revalidate();
        host_.RunImageListScriptsOnce(defaults);
        Revalidate();
        if (currentBook_ == nullptr)
            return defaults;
        const int bookImages = currentBook_->GetImageCount();
        // This is a weighted choice; for example, with 3 book images and 7 default images, the
        // book is taken when r is 3 or less.
        const int r = ZK_RandomInt(0, bookImages + static_cast<int>(defaults->entries.size()));
        return bookImages >= r ? currentBook_->images.get() : defaults;
    }
    default:
        return defaults;
    }
}

// A picture whose file is gone (deleted since the list was scanned) is passed over: it leaves the
// pass, and the next one in the bag is taken.
ShowBuilder::PickEnd ShowBuilder::PickPicture(ZkConfigEntryManager& list, BagPick& pick, std::string& path)
{
    // At most min(count, 64) picks are tried; for example, a list of 10 whose files are all gone
    // gives up after 10 picks.
    const int count = static_cast<int>(list.entries.size());
    for (int passedOver = 0; passedOver < std::min(count, kMostGonePassedOver); ++passedOver) {
        pick = NextPick(&list);
        // An index outside the list is reported by ImageStep and fails the attempt.
        if (pick.index < 0 || pick.index >= static_cast<int>(list.entries.size()))
            return PickEnd::Error;
        path = list.entries[static_cast<std::size_t>(pick.index)]->GetFullPath();
        if (host_.PictureExists(path))
            return PickEnd::Picked;
    }
    // The pick is cleared, so nothing refers to a picture that was passed over.
    pick = BagPick{};
    path.clear();
    return PickEnd::AllGone;
}

// Images come last in each round, so the quote and date cells claim their regions first.
ShowBuilder::StepEnd ShowBuilder::ImageStep(const ShowOptions& options, Attempt& attempt)
{
    const bool textsDone = attempt.placedQuotes >= attempt.nQuotes && attempt.placedDates >= attempt.nDates;
    // Example: with min 1, max 99 and fill on, the first image is placed in the first round, and
    // further images only once all texts are placed.
    const bool enter = attempt.placedImages < targets_.maxImages &&
                       (attempt.placedImages < targets_.minImages || (targets_.fill && textsDone));
    if (!enter) {
        if (textsDone)
            attempt.imagesDone = true;
        return StepEnd::Done;
    }

    // The ratio rule changes a copy, so the options' own image limits are left as they are.
    CellKindOptions limits = options.image;
    ApplyCropRatioRule(attempt.cropRatioMode, limits.minRatio, limits.maxRatio);

    ZkConfigEntryManager* defaults = &host_.DefaultImages();
    ZkConfigEntryManager* list = ChooseImageList(options, attempt);
    const bool bookList = list != defaults;
    host_.RunImageListScriptsOnce(list);
    Revalidate();
    if (bookList && currentBook_ == nullptr)
        list = defaults; // the book went with a rescan while its scripts ran
    if (list->entries.empty()) {
        list = defaults;
        // targets_ lives for the whole build, so the lowered minimum also holds for later attempts
        // and stops them failing on images.
        if (list->entries.empty() && targets_.minImages > attempt.placedImages)
            targets_.minImages = attempt.placedImages;
    }
    if (list->entries.empty()) {
        attempt.imagesDone = true;
        return StepEnd::Done;
    }

    BagPick pick;
    std::string path;
    // The last picture placed in this build is reused without a new pick, so no file check is made
    // for it.
    if (options.repeatSingleImage && haveLastImage_) {
        path = lastImagePath_;
    } else {
        const PickEnd end = PickPicture(*list, pick, path);
        if (end == PickEnd::Error) {
            host_.ShowMessage(std::string("ATTN: Error in get_NonRepeating_RandomImageIndex; please report to ") +
                              kSupportAddress);
            return StepEnd::Failed;
        }
        if (end == PickEnd::AllGone) {
            // As for a list without pictures, until a rescan has taken the gone ones out.
            if (targets_.minImages > attempt.placedImages)
                targets_.minImages = attempt.placedImages;
            attempt.imagesDone = true;
            return StepEnd::Done;
        }
    }

    // A whole-monitor region is asked for until one image has one, and if none is free the step
    // falls back to any region.
    const bool requireWhole = options.atLeastOneFullScreen && !attempt.haveWholeImage;
    RegionRequest request = Request(limits, requireWhole);
    // In preview mode, a fixed 30 by 30 minimum replaces the scaled minimum sizes.
    if (host_.PreviewMode()) {
        request.minWidth = 30;
        request.minHeight = 30;
    }
    ZkVMonitor* region = layout_.PickRandomAvailableMonitor(request, false);
    if (region == nullptr && requireWhole) {
        request.requireWhole = false;
        region = layout_.PickRandomAvailableMonitor(request, false);
    }
    // The picture goes back to its list so that a later pick can use it.
    if (region == nullptr) {
        ImagesInUse::PutBackImage(list, pick);
        if (attempt.placedImages < targets_.minImages)
            return StepEnd::Failed;
        attempt.imagesDone = true;
        return StepEnd::Done;
    }

    TImageFrame* cell = cells_.CreateImageFrame(region);
    cell->SetFileName(path);
    cell->resampleToView = options.rescaleMemoryMode != 0;
    cell->SetZoomFilterOption(options.rescaleFilter);
    cell->cropEnabled = options.cropOrStretch == 1;
    cell->shrinkLimitPercent = CropSizingPercent(options.cropSizing);
    cell->cropGoal = options.sizeTo;
    attempt.placedImages += 1;
    images_.AddImageInUse(list, pick);
    lastImagePath_ = path;
    haveLastImage_ = true;
    // Once one image has a whole monitor, the following images no longer ask for one.
    if (region->wholeMonitor)
        attempt.haveWholeImage = true;
    return StepEnd::Done;
}
