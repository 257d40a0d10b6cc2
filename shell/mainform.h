// The program's one main window: the running state of the whole show, its timers, input rules,
// window modes, start-up and shut-down.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "collections/book_manager.h"
#include "collections/book_rescan.h"
#include "collections/book_store.h"
#include "collections/changed_places.h"
#include "collections/config_entry.h"
#include "collections/config_entry_book.h"
#include "collections/config_manager.h"
#include "collections/list_rescan.h"
#include "dynamicquotes/process_runner_component.h"
#include "platform/controls/font_spec.h"
#include "platform/cursor_position.h"
#include "screen/cell_lists.h"
#include "screen/images_in_use.h"
#include "screen/screen_layout.h"
#include "screen/show_builder.h"
#include "screen/show_host.h"
#include "screen/zk_vmonitor.h"
#include "utility/zk_random.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QWindow;
class TSBaseFrame;
class TQuoteFrame;
class TDateFrame;
class TImageFrame;
class TDebugFrame;
class TrsStorage;
class SingleInstanceGuard;
class TOptionsForm;
class TQuickAwayForm;
class MainFormEventFilter;
class FolderWatcher;
struct TDirectoryChangeRecord;
struct ImageFolderOptions;

class TMainForm;
// The main window as the show's host (shell/mainform_show_host.cpp).
std::unique_ptr<ShowHost> MakeMainFormShowHost(TMainForm& form);

// The product's own name, distinct from the program name that follows the program file's name.
extern const char* const ProductName;

class TMainForm : public QWidget
{
    Q_OBJECT

public:
    // programPath is the program file as started (absolute, links not resolved); arguments are the
    // command-line arguments without the program path.
    TMainForm(const QString& programPath, const QStringList& arguments, QWidget* owner = nullptr);
    ~TMainForm() override;

    // --- Start-up and shut-down ------------------------------------------------------------
    bool ResolvePaths();
    bool FindMediaFolder();
    void StartUp();
    void FillAboutText();
    void ExitProgram();
    void ShutDown();
    void SeedRandom();
    void SetUpBookFolders();
    // The folder that a relative book folder list is resolved against (the media folder).
    std::string BookRootFolder() const;
    // Reads the settings that choose the books and the image folders from the settings file and
    // begins reading the books and scanning the pictures on threads of their own, so that this
    // runs beside the options dialog's construction. Start-up takes what they read only where the
    // options dialog then holds the same settings. Called by the program entry right after the
    // main window is made.
    void BeginStartUpReading();
    // Removes the temporary files of settings saves and downloads that a kill left behind.
    void RemoveStaleTempFiles();
    // OnProcessLine of the process runner: collects the output of a captured run.
    void WynAppRunnerProcessLine(QObject* sender);

    // --- Window modes and input ------------------------------------------------------------
    void EnterDisplayMode();
    void LeaveDisplayMode();
    void CoverDesktop();
    void SetCursorShown(bool show);
    void CheckHostWindow(bool skip);
    bool IsOwnWindow(const QWindow* window) const;
    bool IsOptionsShown() const;
    void RequestRelayout();
    void Relayout();
    void AdvanceNow();
    void ArmAutoAdvance();
    void UpdateFastFrameTimer();
    void StartHostWatch();
    void RestartInputWatch();
    void RememberCursor();
    void ApplyOptions();
    void ShowHelp();
    void DebugLog(const QString& text);
    void LogMonitors();

    // Event handlers of the form and its timers.
    void TimerStuffTimer();
    void TimerScreenAdvanceTimer();
    void TimerFastFrameUpdateTimer();
    void TimerWatchSSCloseTimer();
    // key is a virtual-key code (Esc 27, Space 32, letters as upper-case ASCII); set to 0 when used.
    void FormKeyDown(int& key, Qt::KeyboardModifiers modifiers);
    void FormMouseDown();
    void FormMouseMove();
    void FormResize();
    void FormCloseQuery(bool& canClose);
    void FormClose();
    void FormDestroy();
    // The window messages of the main window that the program handles itself.
    void SessionEnding();
    void CloseRequest(long message, long wParam, long lParam);

    // --- Command line and second-start commands --------------------------------------------
    bool ParseCommandLine(bool firstPass);
    void OneInstanceInstanceStarted(const QStringList& arguments);

    // --- Options dialog (the options side builds these) ------------------------------------
    void ShowOptions(bool modal);
    void OptionsClosed(int accepted);
    void AcceptOptions(bool save);
    void CancelOptions();
    void ResumeDisplay();
    void ShowCursorForDialog();

    // --- Settings file (the options side builds these) -------------------------------------
    bool SaveSettings();
    bool LoadSettings(bool atStartUp);
    void SetUpSettingsFile();

    // --- Image list, custom texts, folder watch, muting, update check ----------------------
    // Scans the default image list again and puts the new list in place before it returns.
    int RebuildImageList();
    // The default image list's folders, ignore patterns and masks from the options (from these
    // image folder options: those read ahead from the settings file).
    void SetUpDefaultImageList();
    void SetUpDefaultImageList(const ImageFolderOptions& options);
    // Rescans the default image list as it is set up now (and, when asked, the books' own image
    // lists) on a thread of its own, in place of a rescan under way. The lists keep their entries
    // until the rescan's are taken whole; `needed`: the next screen build waits for them, else the scan
    // gives way to the show when processors are short. With changed paths (and no rescan under
    // way), the default image list is rescanned at those paths only, and the take changes its
    // entries there.
    void StartImageRescan(bool withBookImages, bool needed, std::vector<std::string> changedPaths = {});
    // Puts the lists of a finished rescan in place (waiting for it when `wait`); false when there
    // was none to take.
    bool TakeImageRescan(bool wait);
    // A rescan has finished and waits to be taken at the next screen build's start.
    bool ImageRescanFinished() const { return imageRescan_ && imageRescan_->Done(); }
    // The process ends right after the forms: the picture lists and the rescans under way are
    // left to it, neither freed entry by entry nor waited for.
    void LeavePicturesToProcessEnd();
    void LoadCustomTexts();
    void SetupFolderWatch();
    // OnChangeDirectory of the folder watcher: only notes what changed.
    void OxygenDirectorySpyChangeDirectory(QObject* sender, const TDirectoryChangeRecord& change);
    void ApplyFolderChanges();
    void MuteForFullScreen();
    void RestoreVolume();
    int CheckForUpdates(const QString& options);

    // --- Dynamic quotes and image folder scripts --------------------------------------------
    // Rewrites a quote text in place when it is a "$$$" script; may change the book and store. An
    // empty result means no quote cell.
    void ProcessMetaQuote(std::string& text, BookStore*& store, ConfigEntryBook*& book, ZkVMonitor* region);
    // Runs the "runimages.dat" scripts of the list's folders, at most once per screen build.
    void RunImageListScriptsOnce(ZkConfigEntryManager* list);

    // --- Screen layout and show ------------------------------------------------------------
    // A random one of the enabled quote fonts; the text cells take theirs through OptionsCellFonts.
    FontSpec ChooseRandomFontp();
    // Virtual monitors (the work is the screen folder's ScreenLayout).
    void BuildVirtualMonitors();
    bool ParseCustomTilingLine(const QString& line, int& number, int& left, int& top, int& width, int& height,
                               int& hsplit, int& vsplit, QString& rest);
    void ComputePreviewScale();
    void DesktopToWindowRect(int& left, int& top, int& width, int& height);
    void ScreenToFormPoint(int& x, int& y);
    ZkVMonitor* PickRandomAvailableMonitor(const RegionRequest& request, bool showError);
    // The show builder (ShowBuilder).
    void AdvanceScreen();
    void BuildScreen();
    void ExpandIntoEmpty();
    int GetCropSizingPercent();
    // Non-repeating image choice (ImagesInUse).
    int get_NonRepeating_RandomImageIndex(ZkConfigEntryManager* list);
    bool IsImageInUse(ZkConfigEntryManager* list, int index);
    void AddImageInUse(ZkConfigEntryManager* list, BagPick pick);
    void PutBackImage(ZkConfigEntryManager* list, BagPick pick);
    void ReturnImagesInUse();
    void ClearImagesInUse();
    // Cell lists, placement and reveal (CellLists).
    TQuoteFrame* CreateQuoteFrame(ZkVMonitor* region);
    TDateFrame* CreateDateFrame(ZkVMonitor* region);
    TImageFrame* CreateImageFrame(ZkVMonitor* region);
    TDebugFrame* CreateDebugFrame(ZkVMonitor* region);
    TSBaseFrame* PlaceFrame(TSBaseFrame* cell, ZkVMonitor* region, bool keep);
    bool AddFrameToKeepListOrError(TSBaseFrame* cell);
    ZkVMonitor* FindMonitorForFrame(TSBaseFrame* cell);
    void ResetMonitorUsage();
    void DeleteFrames();
    void DeleteOldFrames();
    void AppendFramesToOld();
    void RetireFrames();
    void RevealFrames();
    void RefreshFrameCaptions();

    // --- Components ------------------------------------------------------------------------
    QTimer TimerWatchSSClose;
    QTimer TimerStuff;
    QTimer TimerScreenAdvance;
    QTimer TimerFastFrameUpdate;
    // The settings storage back end with its in-memory tree; made by SetUpSettingsFile.
    std::shared_ptr<TrsStorage> rsStorage;
    // The single-instance guard, made by the program entry.
    std::unique_ptr<SingleInstanceGuard> OneInstance;
    // The process runner of captured programs; its worker thread ends when the window goes.
    std::unique_ptr<TWynAppRunner> WynAppRunner;
    // The folder watcher of the image and book folders; disabled until SetupFolderWatch.
    std::unique_ptr<FolderWatcher> OxygenDirectorySpy;

    // --- Data model, in declaration order --------------------------------------------------
    bool quotesChanged = false;
    bool imagesChanged = false;
    QString watchedFolders;
    bool speakerMuted = false;
    QString exeFolder; // ends in "/"; after the media search: the home folder
    QString configFolder;
    QString defaultImagesFolder; // no trailing "/"
    QString programFile;
    QString programName;
    QString programExt;
    QString settingsFileName;
    bool portableConfig = false;
    bool closing = false;
    bool started = false;
    bool shutDown = false;
    bool ready = false;
    bool windowedMode = false;
    bool previewMode = false;
    bool screensaverMode = false;
    bool configureMode = false;
    bool kioskLocked = false;
    bool wakeOnInput = true;
    bool exitWithoutSaving = false;
    bool hadForeground = false;
    bool settingsDirty = false;
    bool optionsShown = false;
    bool buildingScreen = false;
    bool abortBuild = false;
    bool fastUpdateWanted = false;
    bool relayoutPending = false;
    bool splitMonitors = false;
    int splitColumns = 0;
    int splitRows = 0;
    bool inputArmed = false;
    WId embeddingHost = 0; // X11 window id of the preview's host
    WId watchedHost = 0;   // X11 window id whose disappearance ends the run
    bool stayOnTop = true;
    QPoint cursorReference{0, 0}; // set from askedCursor_ when first read
    QString capturedOutput;
    TDebugFrame* debugFrame = nullptr;
    ZkConfigManager<ConfigEntry> defaultImages;
    ZkBookManager books;
    std::vector<std::string> customTexts;
    ZkRandVectT customTextOrder;
    BookStore scriptBookStore;
    ConfigEntryBook scriptBook;
    std::vector<ZkConfigEntryManager*> scriptedImageLists;
    QString awayText;
    // The show: the screen folder's parts, which reach this window through showHost. The region
    // list, desktop rectangle and preview scales are layout's; the two cell lists are cells'; the
    // pictures in use are imagesInUse's.
    std::unique_ptr<ShowHost> showHost = MakeMainFormShowHost(*this);
    ScreenLayout layout{*showHost};
    CellLists cells{*showHost, layout};
    ImagesInUse imagesInUse;
    ShowBuilder builder{*showHost, layout, cells, imagesInUse};

    // The command-line arguments, without the program path.
    QStringList commandLine;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class MainFormEventFilter;
    void InstallEventHooks();
    // FormCloseQuery and FormClose, once per run; false when the close was refused.
    bool HandleClose();
    // Ends the message loop and every modal loop running in it.
    static void EndMessageLoop();

    std::unique_ptr<MainFormEventFilter> eventFilter_;
    bool cursorShown_ = true; // the last cursor state applied
    int keyCounter_ = 0;
    bool closeHandled_ = false;
    // Ticks of the host watch so far, up to the number after which it arms (a second).
    static constexpr int kHostWatchArmTicks = 4;
    int hostWatchTicks_ = 0;
    // The program folder's settings could not be copied into the configuration folder.
    bool settingsSeedFailed_ = false;
    // The file name and content of the last save whose failure was shown: the same failure again
    // (the close after a failed Accept) is not shown twice.
    std::string reportedSaveFailure_;

    // Start-up's books, read beside the options dialog's construction (until taken or dropped).
    std::unique_ptr<BookRescan> startUpBooks_;
    // Takes start-up's books when they were read for the options' book settings; `readTime` is
    // how long the reading took.
    bool TakeStartUpBooks(std::chrono::nanoseconds& readTime);
    // Takes a rescan of the default image list made for the options' image folders (start-up's
    // own, or a later start's refresh meanwhile); `scanTime` is how long its scan took.
    bool TakeStartUpImageList(std::chrono::nanoseconds& scanTime);
    // The image list rescan under way or finished and not yet taken: item 0 is the default image
    // list, the others the lists of these books (valid while the book list keeps this generation).
    std::unique_ptr<ListRescan> imageRescan_;
    // Where the folder watch saw pictures change since the last rescan began.
    ChangedPlaces imageChanges_;
    std::vector<ConfigEntryBook*> imageRescanBooks_;
    std::uint64_t imageRescanBooksGeneration_ = 0;
    bool imageRescanNeeded_ = false;
    // Rescans given up or taken, freeing what they hold on their own threads until they end.
    std::vector<std::unique_ptr<ListRescan>> retiredRescans_;
    void RetireImageRescan();
    bool aboutTextFilled_ = false;
    // The cursor position last asked for, until its answer is read into cursorReference.
    std::unique_ptr<AskedCursorPosition> askedCursor_;
};

extern TMainForm* MainForm;

// Ends the three forms of a run (any may be null) in the order they depend on each other: the
// options dialog lets go of the main window's books, the main window goes first, then the
// dialogs. The form pointers are cleared with them.
void DestroyForms(std::unique_ptr<TMainForm>& main, std::unique_ptr<TOptionsForm>& options,
                  std::unique_ptr<TQuickAwayForm>& quickAway);

// The form-font rule: the font becomes "Microsoft Sans Serif"; unless dpi is 96 or 40 or less, its
// size becomes trunc(size * 96 / dpi + 0.7).
void AdjustFormFontForDpi(QWidget* form, int dpi);
void AdjustFormFontsForDpi();

// The application window's taskbar button off (a tool window) or on. The program never calls them.
extern "C" void StopAppWindowFromAppearingOnTaskbar();
extern "C" void UnStopAppWindowFromAppearingOnTaskbar();

// The program entry once main() has recorded the program file. The process ends in it.
[[noreturn]] void VistaloomMain(int argc, char** argv);
