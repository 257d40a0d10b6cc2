// The main window as the host of the show: the options dialog's controls, the window, its timers
// and flags, the books and image lists, and the cells' factory.
#include "shell/mainform.h"

#include "platform/message_box.h"
#include "platform/qt_strings.h"
#include "platform/rect_qt.h"
#include "screen/image_frame.h"
#include "screen/quote_frame.h"
#include "shell/options_cell_fonts.h"
#include "shell/optionsform.h"
#include "shell/test_log.h"
#include "utility/zk_files.h"
#include "utility/zk_window.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

namespace {

// ShowHost implementation that reads and writes the main window through a reference; it is created
// only by MakeMainFormShowHost and must not outlive the form.
class MainFormShowHost final : public ShowHost
{
public:
    explicit MainFormShowHost(TMainForm& form) : form_(form) {}

    bool WindowedMode() const override { return form_.windowedMode; }
    bool PreviewMode() const override { return form_.previewMode; }
    // Only the closing flag counts here, whereas the script host also counts shutDown.
    bool Closing() const override { return form_.closing; }
    bool AbortRequested() const override { return form_.abortBuild; }
    bool RelayoutPending() const override { return form_.relayoutPending; }
    bool BuildingScreen() const override { return form_.buildingScreen; }
    // Both flags are always written together, so a call with abort false clears any pending abort.
    void SetBuildFlags(bool building, bool abort) override
    {
        form_.buildingScreen = building;
        form_.abortBuild = abort;
    }

    // Copies the options dialog's layout controls into a value that later edits do not change;
    // OptionsForm is dereferenced, so the dialog must exist when this is called.
    LayoutOptions ReadLayoutOptions() override
    {
        const TOptionsForm& o = *OptionsForm;
        LayoutOptions options;
        options.customTiling = o.acCheckGroupBoxAdvancedMonitorTiling->isChecked();
        // The tiling memo is read twice, once as one text and once as separate lines, and both
        // copies go into the options.
        options.tilingText = o.MemoAdvancedCustomTiling->linesText();
        options.tilingLines = o.MemoAdvancedCustomTiling->lines();
        options.dontMerge = o.acCheckBoxDontMergeCells->isChecked();
        options.noMergeNotEvenFull = o.acCheckBoxNoMergeNotEvenFull->isChecked();
        options.margins = o.acCheckGroupBoxMonitorMargins->isChecked();
        options.marginX = o.acNumberEditMonMarginX->value();
        options.marginY = o.acNumberEditMonMarginY->value();
        // The split settings come from the form's own fields, not from the dialog.
        options.splitMonitors = form_.splitMonitors;
        options.splitColumns = form_.splitColumns;
        options.splitRows = form_.splitRows;
        return options;
    }

    // Copies every show control in the same way; combo box and radio group choices are passed on
    // as raw indices.
    ShowOptions ReadShowOptions() override
    {
        const TOptionsForm& o = *OptionsForm;
        ShowOptions options;
        options.showQuote = o.RadioGroupShowQuote->currentIndex();
        options.maxQuoteCells = o.acNumberEditMaxQuoteCells->value();
        options.imagesMin = o.acNumberEditImageItemsMin->value();
        options.imagesMax = o.acNumberEditImageItemsMax->value();
        options.dateMessages = o.acCheckGroupBoxDateMessages->isChecked();
        options.datesMin = o.acNumberEditDateItemsMin->value();
        options.datesMax = o.acNumberEditDateItemsMax->value();
        options.imageFill = o.acCheckBoxImageCellFill->isChecked();
        options.cellFixups = o.CheckBoxDoCellFixups->isChecked();
        options.overrideEnabled = o.acCheckGroupBoxCustomOveride->isChecked();
        // Only the override text is converted to std::string; the layout's tiling text stays a
        // QString.
        options.overrideText = vl::ToStdString(o.MemoCutomQuoteOveride->linesText());
        options.hideDateOnQuickMessage = o.CheckBoxHideDateOnQuickMessage->isChecked();
        // The quote, date and image blocks are brace-initialised in one fixed order: min and max X
        // cells, min and max Y cells, min and max horizontal to vertical ratio percent, span
        // monitors, span even cells, span unequal monitors. That order must match the member order
        // of the target type.
        options.quote = {o.acNumberEditQuoteMinXCells->value(),
                         o.acNumberEditQuoteMaxXCells->value(),
                         o.acNumberEditQuoteMinYCells->value(),
                         o.acNumberEditQuoteMaxYCells->value(),
                         o.acNumberEditQuoteMinHorizVertRatioPercent->value(),
                         o.acNumberEditQuoteMaxHorizVertRatioPercent->value(),
                         o.CheckboxQuoteSpanMonitors->isChecked(),
                         o.CheckboxQuoteSpanEvenCells->isChecked(),
                         o.CheckboxQuoteSpanUnequalMonitors->isChecked()};
        options.date = {o.acNumberEditDateMinXCells->value(),
                        o.acNumberEditDateMaxXCells->value(),
                        o.acNumberEditDateMinYCells->value(),
                        o.acNumberEditDateMaxYCells->value(),
                        o.acNumberEditDateMinHorizVertRatioPercent->value(),
                        o.acNumberEditDateMaxHorizVertRatioPercent->value(),
                        o.CheckboxDateSpanMonitors->isChecked(),
                        o.CheckboxDateSpanEvenCells->isChecked(),
                        o.CheckboxDateSpanUnequalMonitors->isChecked()};
        options.image = {o.acNumberEditImageMinXCells->value(),
                         o.acNumberEditImageMaxXCells->value(),
                         o.acNumberEditImageMinYCells->value(),
                         o.acNumberEditImageMaxYCells->value(),
                         o.acNumberEditImageMinHorizVertRatioPercent->value(),
                         o.acNumberEditImageMaxHorizVertRatioPercent->value(),
                         o.CheckboxImageSpanMonitors->isChecked(),
                         o.CheckboxImageSpanEvenCells->isChecked(),
                         o.CheckboxImageSpanUnequalMonitors->isChecked()};
        options.cropOrStretch = o.ComboBoxCropOrStretch->currentIndex();
        options.cropRatioLimits = o.ComboBoxCropRatioLimits->currentIndex();
        options.imageDirMode = o.ComboBoxImageCellImageDir->currentIndex();
        options.repeatSingleImage = o.acCheckBoxRepeatSingleImage->isChecked();
        options.atLeastOneFullScreen = o.acCheckBoxAtLeastOneFullScreen->isChecked();
        options.rescaleMemoryMode = o.ComboBoxRescaleMemoryMode->currentIndex();
        options.rescaleFilter = o.ComboBoxImageRescaleFilter->currentIndex();
        options.cropSizing = o.ComboBoxCropSizing->currentIndex();
        options.sizeTo = o.ComboBoxSizeTo->currentIndex();
        options.expandIntoEmpty = o.CheckBoxExpandIntoEmpty->isChecked();
        options.clearPreviousFirst = o.CheckBoxClearPreviousFirst->isChecked();
        options.preloadPanelsFirst = o.CheckBoxPreloadPanelsFirst->isChecked();
        options.keepMovieStillClose = o.acCheckGroupBoxKeepMovieStillClose->isChecked();
        options.movieFrameCloseness = o.acNumberEditMovieFrameCloseness->value();
        options.filenameImageDebug = o.CheckBoxFilenameImageDebug->isChecked();
        return options;
    }

    std::vector<vl::Rect> MonitorBounds() override
    {
        // Returns one rectangle per screen, in the order QGuiApplication::screens() lists them,
        // each in virtual desktop coordinates.
        std::vector<vl::Rect> bounds;
        for (const QScreen* screen : QGuiApplication::screens())
            bounds.push_back(vl::ToRect(screen->geometry()));
        return bounds;
    }
    vl::Rect DesktopRect() override { return ZK_GetDesktopRect(); }
    // A top-level widget's geometry is its client area, without the window frame.
    vl::Rect ClientArea() override { return vl::ToRect(form_.geometry()); }
    // New cells are parented to the main window.
    QWidget* CellParent() override { return &form_; }
    // Runs pending events synchronously, so the form's flags, such as closing or abortBuild, can
    // change across this call.
    void ProcessMessages() override { QCoreApplication::processEvents(); }

    void StopAutoAdvance() override { form_.TimerScreenAdvance.stop(); }
    // Unlike StopAutoAdvance, this also clears fastUpdateWanted and stops the fast frame timer, so
    // fast updates stay off until UpdateFastFrameTimer is called again.
    void StopTimersForBuild() override
    {
        form_.TimerScreenAdvance.stop();
        form_.fastUpdateWanted = false;
        form_.TimerFastFrameUpdate.stop();
    }
    void ArmAutoAdvance() override { form_.ArmAutoAdvance(); }
    void UpdateFastFrameTimer() override { form_.UpdateFastFrameTimer(); }

    ZkBookManager& Books() override { return form_.books; }
    ZkConfigEntryManager& DefaultImages() override { return form_.defaultImages; }
    std::string AwayText() override { return vl::ToStdString(form_.awayText); }
    void ApplyFolderChanges() override { form_.ApplyFolderChanges(); }
    bool PictureExists(const std::string& path) override { return ZK_FileExists(path); }
    void LoadCustomTexts() override { form_.LoadCustomTexts(); }
    const std::vector<std::string>& CustomTexts() override { return form_.customTexts; }
    ZkRandVectT& CustomTextOrder() override { return form_.customTextOrder; }
    // Clears the same vector the script host exposes as ScriptedImageLists; only the pointers are
    // dropped.
    void ForgetScriptedImageLists() override { form_.scriptedImageLists.clear(); }
    // Both script entry points route back into the form, which builds a fresh script host for each
    // call.
    void RunImageListScriptsOnce(ZkConfigEntryManager* list) override { form_.RunImageListScriptsOnce(list); }
    void ProcessMetaQuote(std::string& text, BookStore*& store, ConfigEntryBook*& book, ZkVMonitor* region) override
    {
        form_.ProcessMetaQuote(text, store, book, region);
    }

    // Each factory returns a newly allocated frame with no parent; quote and date frames share the
    // options' cell fonts.
    TQuoteFrame* NewQuoteFrame() override { return new TQuoteFrame(TheOptionsCellFonts()); }
    TDateFrame* NewDateFrame() override { return new TDateFrame(TheOptionsCellFonts()); }
    TImageFrame* NewImageFrame() override { return new TImageFrame(); }
    TDebugFrame* NewDebugFrame() override { return new TDebugFrame(); }
    // Returns the form's existing debug frame rather than creating one.
    TSBaseFrame* DebugFrame() override { return form_.debugFrame; }

    void DebugLog(const std::string& text) override { form_.DebugLog(vl::ToQString(text)); }
    void ShowMessage(const std::string& text) override { vl::ShowMessage(text); }
    // Step timings are written to the test log.
    void StepTimed(const char* step, std::chrono::nanoseconds time) override { WriteTestLogTiming(step, time); }

private:
    TMainForm& form_;
};

} // namespace

// The only way to obtain this host outside the file; callers see it only through the ShowHost
// base.
std::unique_ptr<ShowHost> MakeMainFormShowHost(TMainForm& form)
{
    return std::make_unique<MainFormShowHost>(form);
}
