// The options dialog. Its controls are the program's settings: every part reads the control it
// needs through the global OptionsForm at the moment it needs it; the design values are the
// defaults (shell/settings_table.h). It lives for the whole run, hidden while not shown.
//
// Reading the controls: check boxes and check group boxes isChecked(), number edits value(),
// combo boxes and radio groups currentIndex(), edits text(), memos lines(), font labels fontSpec().
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QString>
#include <memory>

#include "platform/controls/app_controls.h"
#include "platform/controls/page_control.h"
#include "platform/controls/tree_view.h"

// Declares the program's single options dialog and the global pointer that other parts use to read
// its controls. The forward declarations let this header name the book manager, the dialog runner,
// the drop targets and the tree connector without including their headers. The controls are public
// raw pointers, grouped by page, and private Build and Make helpers sit alongside them. On the
// books page, the rows of the check list follow books->entries by index. FillBookList sets each
// check mark from the store's enabled flag, StoreDisabledBooks turns the unchecked rows into
// disabled names in both the manager and the hidden MemoDisabledBooks memo, and LoadDisabledBooks
// reads that memo back into the manager.
struct FileDialogRequest;
class BookStore;
class DialogRunner;
class FolderDropTarget;
class PropSaver;
class QAction;
class QListWidget;
class QMenu;
class QMenuBar;
class QSplitter;
class QTextEdit;
class TQzOptionsTree_Connector;
class ZkBookManager;

class TOptionsForm : public QDialog
{
public:
    enum class BorderStyle { None, Dialog, SizeToolWin };

    explicit TOptionsForm(QWidget* owner = nullptr);
    // The destructor is declared here and defined elsewhere because the std::unique_ptr member
    // needs PropSaver to be a complete type wherever it is destroyed, and this header only
    // forward-declares it.
    ~TOptionsForm() override;

    // Fields.
    int accepted = 0;                 // 1 after Accept; handed to the main window on close
    // FillBookList holds this true for the whole refill, and CheckListBoxBooksClickCheck returns
    // at once while it is set. As a result, the check states the refill assigns are never stored
    // as the user's disabled books.
    bool fillingBookList = false;     // the book list is being filled
    bool imageFoldersChanged = false; // an image-folder setting changed
    // May stay null. The book methods check for it and then do nothing, return no book, or start
    // the folder browser with an empty folder.
    ZkBookManager* books = nullptr;   // the main window's book manager, not owned
    // Set by ListBooksOnce before its first fill, so later calls to it keep the rows as they are.
    // A rescan refills through FillBookList whatever this flag says.
    bool booksListed = false;         // the book list has been filled once

    // Showing.
    int RunModal();
    void ShowModeless();
    void SetFramed(bool framed);
    void SetBorderStyle(BorderStyle style);
    BorderStyle borderStyle() const { return border; }

    // Books.
    void ListBooksOnce();
    // Rebuilds every row from books->entries in the same order, so a row number is also an entries
    // index. A null entry still gets an empty, unchecked row to keep that match.
    void FillBookList();
    // Returns null when no row is current, when the row lies past the end of books->entries, or
    // when that entry is null. Otherwise it returns the address of the store held inside the
    // entry, so it stays valid only as long as that entry does.
    BookStore* GetSelectedBook() const;
    // Sets the manager's folders from the text of EditBookDir, not from its current value, and
    // then rescans. The list is not refilled here; RescanBookDirectoryItemClick does that
    // afterwards.
    void RescanBookFolders();
    // Starts from an empty disabled set and adds the text of each unchecked row, writing the same
    // names one per line into MemoDisabledBooks. It does nothing at all without a manager, so the
    // memo is then left as it was.
    void StoreDisabledBooks();
    // Replaces the manager's disabled names with the lines of the memo. The check marks in the
    // list are not touched.
    void LoadDisabledBooks();
    // Asks for a save file name through dialogs and passes the chosen name, multiLine and
    // separator on to BookStore::ExportToFile. Without a selected book, or when the dialog returns
    // an empty name, nothing is written.
    void ExportSelectedBook(bool multiLine, const QString& separator);

    void ModifyLabelFont(FontSampleLabel* label);
    void ShowDesktopExtent(int width, int height);
    // ButtonBrowseBookDirClick treats an empty result as no folder chosen and leaves the edit and
    // the list as they were.
    QString BrowseForFolder(const QString& title, const QString& startFolder);

    // Esc: the Cancel button.
    void reject() override;

    // Event handlers.
    void FormClose();
    void ButtonAcceptClick();
    void ButtonCancelClick();
    void ButtonApplyClick();
    void ButtonHelpClick();
    void EditThisBookItemClick();
    void VisitWebpageforBookItemClick();
    void MenuItemExportMultilinePercentsClick();
    void MenuItemExportSingleLinesClick();
    // Rescans and then refills, which resets every check mark from the enabled flags of the
    // rescanned stores.
    void RescanBookDirectoryItemClick();
    void ButtonBrowseBookDirClick();
    // Clears the info box first, so with no selected book it stays empty. A book whose quoteCount
    // is still -1 has its file loaded before the count is shown.
    void CheckListBoxBooksClick();
    // Shows the same info as clicking the current row, so the info box matches the selection
    // whenever the page appears.
    void TabSheetBooksShow();
    // Stores the disabled names and sets the manager's needsPrepare, except during a refill or
    // without a manager.
    void CheckListBoxBooksClickCheck();
    void ButtonFontModify1Click();
    void ButtonFontModify2Click();
    void ButtonFontModify3Click();
    void ButtonFontModify4Click();
    void ButtonFontModifyDateClick();
    void ButtonRestoreDefaultFontClick();
    void ButtonShowFormattingHelpClick();
    void ButtonCheckUpdatesClick();
    void FileDropperDefaultImagesDrop(const QStringList& folders);
    void FileDropperRejectImageDirsDrop(const QStringList& folders);
    void ImageDirsChangeEvent();
    void ButtonAddNewImageDirectoryClick();
    void MenuItem_SaveSettingsClick();
    void MenuItem_RestoreSettingsClick();
    void Button1Click();

    // The common dialogs; tests put a fake in place of the real ones.
    DialogRunner* dialogs;

    // Window.
    QMenuBar* MainMenu1;
    QMenu* File1;
    QAction* MenuItem_SaveSettings;
    QAction* MenuItem_RestoreSettings;
    QWidget* OptionTreePanel;
    TreeView* OptionTreeTreeView;
    QSplitter* OptionsTreeSplitter;
    QWidget* RightHandPanel;
    QWidget* PageControlPanel;
    PageControl* OptionTreePageControl;
    QWidget* ButtonControlPanel;
    QPushButton* ButtonAccept;
    QPushButton* ButtonCancel;
    QPushButton* ButtonApply;
    QPushButton* ButtonHelp;
    FolderDropTarget* FileDropperDefaultImages;
    FolderDropTarget* FileDropperRejectImageDirs;
    TQzOptionsTree_Connector* QzOptionsTree_Connector1;
    QMenu* PopupMenuBooks;
    QAction* EditThisBookItem;
    QAction* VisitWebpageforBookItem;
    QMenu* ExportThisBookItem;
    QAction* MenuItemExportMultilinePercents;
    QAction* MenuItemExportSingleLines;
    QAction* RescanBookDirectoryItem;
    // Owned by the dialog and destroyed with it, unlike the control pointers and books.
    std::unique_ptr<PropSaver> rsPropSaver;

    // 1 "General Options"
    TabSheet* TabSheetGeneralOptions;
    QGroupBox* GroupBoxAutoAdvance;
    NumberEdit* acNumberEditAutoAdvanceSeconds;
    QGroupBox* GroupBoxScreensaverWakeupOptions;
    QCheckBox* acCheckBoxWakeupOnMouse;
    QCheckBox* acCheckBoxWakupOnKey;
    QCheckBox* acCheckBoxOnLoseForeground;
    CheckGroupBox* acCheckGroupBoxKiosLocks;
    QCheckBox* acCheckBoxKioskBlockTaskbar;
    QCheckBox* acCheckBoxKioskBlockStartMenuKeys;
    QCheckBox* acCheckBoxKioskBlockCAD;
    QLabel* LabelKioskAttention;
    CheckGroupBox* acCheckGroupBoxPasswordProtect;
    LabeledEdit* acEditPassword;
    QLabel* LabelPasswordAttention;
    QGroupBox* GroupBoxMisc;
    QCheckBox* CheckBoxDoCellFixups;
    QCheckBox* CheckBoxExpandIntoEmpty;
    QCheckBox* CheckboxWatchDirectoriesForChanges;
    QCheckBox* CheckBoxMuteSpeakerOnFullScreen;
    QCheckBox* CheckBoxFilenameImageDebug;

    // 2 "Quick Message Override"
    TabSheet* TabSheetQuickMessage;
    CheckGroupBox* acCheckGroupBoxCustomOveride;
    MemoEdit* MemoCutomQuoteOveride;
    QCheckBox* CheckBoxHideDateOnQuickMessage;
    QGroupBox* GroupBox1;
    MemoEdit* MemoQuickAwayHistory;

    // 3 "Transitions and Effects"
    TabSheet* TabSheetTransitions;
    QCheckBox* CheckBoxClearPreviousFirst;
    QCheckBox* CheckBoxPreloadPanelsFirst;

    // 4 "Monitor Options"
    TabSheet* TabSheetMonitors;
    CheckGroupBox* GroupBoxMonitorSplitting;
    NumberEdit* NumberEditSplitRows;
    NumberEdit* NumberEditSplitColumns;
    QCheckBox* acCheckBoxHideMouse;
    QCheckBox* acCheckBoxDontMergeCells;
    QCheckBox* acCheckBoxNoMergeNotEvenFull;
    CheckGroupBox* acCheckGroupBoxMonitorMargins;
    NumberEdit* acNumberEditMonMarginX;
    NumberEdit* acNumberEditMonMarginY;
    CheckGroupBox* acCheckGroupBoxAdvancedMonitorTiling;
    MemoEdit* MemoAdvancedCustomTiling;
    QLabel* LabelTilingFormat;
    QLabel* LabelInfoDesktopExtent;

    // 5 "Image Cells"
    TabSheet* TabSheetImageCells;
    NumberEdit* acNumberEditImageItemsMin;
    NumberEdit* acNumberEditImageItemsMax;
    QCheckBox* acCheckBoxImageCellFill;
    QCheckBox* acCheckBoxRepeatSingleImage;
    QCheckBox* acCheckBoxAtLeastOneFullScreen;
    LabeledComboBox* ComboBoxImageRescaleFilter;
    LabeledComboBox* ComboBoxRescaleMemoryMode;
    LabeledComboBox* ComboBoxCropOrStretch;
    LabeledComboBox* ComboBoxCropRatioLimits;
    LabeledComboBox* ComboBoxCropSizing;
    LabeledComboBox* ComboBoxSizeTo;
    QCheckBox* CheckboxImageSpanMonitors;
    QCheckBox* CheckboxImageSpanEvenCells;
    QCheckBox* CheckboxImageSpanUnequalMonitors;
    NumberEdit* acNumberEditImageMinXCells;
    NumberEdit* acNumberEditImageMaxXCells;
    NumberEdit* acNumberEditImageMinYCells;
    NumberEdit* acNumberEditImageMaxYCells;
    NumberEdit* acNumberEditImageMinHorizVertRatioPercent;
    NumberEdit* acNumberEditImageMaxHorizVertRatioPercent;

    // 6 "Movie Cells"
    TabSheet* TabSheetMovies;
    QLabel* LabelMovieInfo;
    CheckGroupBox* acCheckGroupBoxKeepMovieStillClose;
    NumberEdit* acNumberEditMovieFrameCloseness;

    // 7 "Image Directories"
    TabSheet* TabSheetImageDirectories;
    LabeledComboBox* ComboBoxImageCellImageDir;
    CheckGroupBox* CheckGroupBoxAdditionalDefaultDirectories;
    MemoEdit* MemoAdditionalDefaultDirectories;
    QPushButton* ButtonAddNewImageDirectory;
    CheckGroupBox* CheckGroupBoxIgnoreImagePatterns;
    MemoEdit* MemoIgnoreImagePatterns;
    QLabel* LabelDisableLines;

    // 8 "Quote Cells"
    TabSheet* TabSheetQuoteCells;
    RadioGroup* RadioGroupShowQuote;
    NumberEdit* acNumberEditMaxQuoteCells;
    QCheckBox* CheckboxQuoteSpanMonitors;
    QCheckBox* CheckboxQuoteSpanEvenCells;
    QCheckBox* CheckboxQuoteSpanUnequalMonitors;
    NumberEdit* acNumberEditQuoteMinXCells;
    NumberEdit* acNumberEditQuoteMaxXCells;
    NumberEdit* acNumberEditQuoteMinYCells;
    NumberEdit* acNumberEditQuoteMaxYCells;
    NumberEdit* acNumberEditQuoteMinHorizVertRatioPercent;
    NumberEdit* acNumberEditQuoteMaxHorizVertRatioPercent;

    // 9 "Quote Fonts"
    TabSheet* TabSheetQuoteFonts;
    QPushButton* ButtonRestoreDefaultFont;
    CheckGroupBox* acCheckGroupBoxFont1;
    CheckGroupBox* acCheckGroupBoxFont2;
    CheckGroupBox* acCheckGroupBoxFont3;
    CheckGroupBox* acCheckGroupBoxFont4;
    FontSampleLabel* LabelFont1;
    FontSampleLabel* LabelFont2;
    FontSampleLabel* LabelFont3;
    FontSampleLabel* LabelFont4;
    QPushButton* ButtonFontModify1;
    QPushButton* ButtonFontModify2;
    QPushButton* ButtonFontModify3;
    QPushButton* ButtonFontModify4;

    // 10 "Quote Books"
    TabSheet* TabSheetBooks;
    LabeledEdit* EditBookDir;
    QPushButton* ButtonBrowseBookDir;
    QLabel* LabelBooksAvailable;
    // Row i stands for books->entries[i]. Checked means enabled, and the row text is the name used
    // for disabling.
    QListWidget* CheckListBoxBooks;
    QTextEdit* RichEditBookInfo;

    // 11 "Custom/DateTime Cells"
    TabSheet* TabSheetDateTime;
    NumberEdit* acNumberEditDateItemsMin;
    NumberEdit* acNumberEditDateItemsMax;
    QCheckBox* CheckboxDateSpanMonitors;
    QCheckBox* CheckboxDateSpanEvenCells;
    QCheckBox* CheckboxDateSpanUnequalMonitors;
    NumberEdit* acNumberEditDateMinXCells;
    NumberEdit* acNumberEditDateMaxXCells;
    NumberEdit* acNumberEditDateMinYCells;
    NumberEdit* acNumberEditDateMaxYCells;
    NumberEdit* acNumberEditDateMinHorizVertRatioPercent;
    NumberEdit* acNumberEditDateMaxHorizVertRatioPercent;

    // 12 "Custom/DateTime Details"
    TabSheet* TabSheetDateDetails;
    CheckGroupBox* acCheckGroupBoxDateMessages;
    MemoEdit* MemoCustomTexts;
    QPushButton* ButtonShowFormattingHelp;
    CheckGroupBox* acCheckGroupBoxFontDate;
    FontSampleLabel* LabelFontDate;
    QPushButton* ButtonFontModifyDate;

    // 13 "Help and Updates"
    TabSheet* TabSheetUpdates;
    MemoEdit* MemoUsageTips;
    QPushButton* ButtonCheckUpdates;

    // 14 "Build Your Own ScrSaver"
    TabSheet* TabSheetBuild;
    MemoEdit* Memo1;
    QPushButton* Button1;

    // 15 "About / Credits"
    TabSheet* TabSheet1;
    MemoEdit* MemoQZAboutInfo;
    QLabel* LabelAdditionalCredits;
    MemoEdit* MemoExtraAboutInfo;

    // Pages without a node.
    TabSheet* TabSheetDefaultMissingNodePage;
    QLabel* LabelMissingNodePage;
    TabSheet* TabSheetInternal;
    QCheckBox* CheckBoxFirstUse;
    // One disabled book name per line, written by StoreDisabledBooks and read back by
    // LoadDisabledBooks.
    MemoEdit* MemoDisabledBooks;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildWindow();
    void BuildGeneralPage();
    void BuildQuickMessagePage();
    void BuildTransitionsPage();
    void BuildMonitorsPage();
    void BuildImageCellsPage();
    void BuildMoviesPage();
    void BuildImageDirectoriesPage();
    void BuildQuoteCellsPage();
    void BuildQuoteFontsPage();
    void BuildBooksPage();
    void BuildDateTimePage();
    void BuildDateDetailsPage();
    void BuildUpdatesPage();
    void BuildBuildPage();
    void BuildAboutPage();
    void BuildHiddenPages();
    void BuildTree();
    void ConnectHandlers();

    // Controls made from the settings table: caption, limits and design value.
    QCheckBox* MakeCheckBox(const char* name, QWidget* parent);
    CheckGroupBox* MakeCheckGroupBox(const char* name, QWidget* parent);
    NumberEdit* MakeNumberEdit(const char* name, QWidget* parent);
    LabeledComboBox* MakeComboBox(const char* name, QWidget* parent);
    LabeledEdit* MakeEdit(const char* name, QWidget* parent);
    MemoEdit* MakeMemo(const char* name, QWidget* parent);
    FontSampleLabel* MakeFontLabel(const char* name, QWidget* parent);
    // The three span check boxes and six size edits of a cell kind ("Image", "Quote", "Date").
    QGroupBox* MakeSizeGroup(const char* kind, QWidget* parent, QCheckBox** const (&spans)[3],
                             NumberEdit** const (&edits)[6]);
    // The save flag selects a save dialog, as FileDialogRequest::save does in ExportSelectedBook.
    FileDialogRequest SettingsFileRequest(bool save, const QString& title) const;

    // Hides the main window and this dialog around a shell dialog, then shows both again.
    template <typename Run>
    auto WithWindowsHidden(Run run);

    // Starts as Dialog until it is changed. borderStyle() reports it.
    BorderStyle border = BorderStyle::Dialog;
    bool closingNow = false;
};

// The program's one options dialog.
extern TOptionsForm* OptionsForm;
