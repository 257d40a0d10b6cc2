// The main window at run time: window modes, cursor, timers, input rules, keys, window messages,
// relayout, applying the options, help and the diagnostic log.
#include "shell/mainform.h"

#include "platform/cursor_position.h"
#include "platform/host_window.h"
#include "platform/rect_qt.h"
#include "platform/shell_open.h"
#include "platform/x11_connection.h"
#include "screen/sbase_frame.h"
#include "shell/kiosk.h"
#include "shell/mainform_event_filter.h"
#include "shell/optionsform.h"
#include "shell/program_ending.h"
#include "shell/test_log.h"
#include "utility/zk_window.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QKeyEvent>
#include <QTextStream>
#include <QWindow>
#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// Esc and Space use the values the header gives for virtual-key codes; Delete's code is also
// tested with Ctrl+Alt in FormKeyDown, where Ctrl+Alt+Esc or Ctrl+Alt+Delete ends the run.
constexpr int kVkEscape = 27;
constexpr int kVkSpace = 32;
constexpr int kVkDelete = 46;

// Window flags of the three looks: an ordinary sizeable window, a bare preview, full screen.
constexpr Qt::WindowFlags kWindowedFlags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
// A preview has no frame and does not stay on top. Only full screen also asks to stay above other
// windows.
constexpr Qt::WindowFlags kPreviewFlags = Qt::Window | Qt::FramelessWindowHint;
constexpr Qt::WindowFlags kFullScreenFlags = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;

// Changing the flags of a shown window hides it and makes a new native window: show it again.
void SetFlags(QWidget* window, Qt::WindowFlags flags)
{
    // Equal flags return early, so calling EnterDisplayMode again does not rebuild the native
    // window. A null window is ignored.
    if (window == nullptr || window->windowFlags() == flags)
        return;
    const bool wasVisible = window->isVisible();
    window->setWindowFlags(flags);
    if (wasVisible)
        window->show();
}

// The environment variable is read once, on the first call. If it is set or changed later, the log
// path stays as it was first read. An empty path turns all test logging off.
const QString& TestLogPath()
{
    static const QString path = qEnvironmentVariable("VISTALOOM_DEBUG_LOG");
    return path;
}

} // namespace

void WriteTestLog(const QString& text)
{
    if (TestLogPath().isEmpty())
        return;
    // The file is opened again for each line, in append mode. If it cannot be opened, the line is
    // dropped and nothing is reported.
    QFile file(TestLogPath());
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write((text + "\n").toUtf8());
}

void WriteTestLogTiming(const char* step, std::chrono::nanoseconds time)
{
    // Nanoseconds become milliseconds with three decimals; for example, 2,500,000 ns is written as
    // "2.500 ms".
    if (!TestLogPath().isEmpty())
        WriteTestLog(QString("Timing: %1 %2 ms").arg(QLatin1String(step)).arg(time.count() / 1e6, 0, 'f', 3));
}

// --- Window modes -------------------------------------------------------------------------------

void TMainForm::EnterDisplayMode()
{
    // Once the display was given back (a way out during start-up), nothing takes it again: locks
    // engaged now would never be released.
    if (ProgramEnding::HasBegun())
        return;
    // A windowed run only gets the ordinary window look. No kiosk locks are taken, the cursor is
    // not hidden and the window is not resized.
    if (windowedMode) {
        SetFlags(this, kWindowedFlags);
        return;
    }
    // An embedded preview keeps the flags its host gave it. Only a free-standing preview becomes a
    // frameless window.
    if (previewMode) {
        if (embeddingHost == 0)
            SetFlags(this, kPreviewFlags);
        return;
    }
    const bool taskbar = OptionsForm->acCheckBoxKioskBlockTaskbar->isChecked();
    const bool startMenuKeys = OptionsForm->acCheckBoxKioskBlockStartMenuKeys->isChecked();
    const bool cad = OptionsForm->acCheckBoxKioskBlockCAD->isChecked();
    // Kiosk locks are taken only when their group is checked and at least one of the three locks
    // is chosen. kioskLocked then tells LeaveDisplayMode to release them.
    if (OptionsForm->acCheckGroupBoxKiosLocks->isChecked() && (taskbar || startMenuKeys || cad)) {
        kioskLocked = true;
        KioskSetup(exeFolder);
        KioskApplyLocks(taskbar, startMenuKeys, cad);
        // The library's boxes run a message loop, in which the program may have begun to end.
        if (ProgramEnding::HasBegun())
            return;
    }
    SetFlags(this, kFullScreenFlags);
    CoverDesktop();
    SetCursorShown(false);
    CoverDesktop();
    // The screensaver-running notice has no counterpart here; only the options dialog's frame
    // follows the mode.
    OptionsForm->SetBorderStyle(screensaverMode ? TOptionsForm::BorderStyle::None : TOptionsForm::BorderStyle::Dialog);
}

void TMainForm::LeaveDisplayMode()
{
    // Windowed and preview runs never hid the cursor or took locks, so there is nothing to undo.
    if (windowedMode || previewMode)
        return;
    SetCursorShown(true);
    if (kioskLocked)
        KioskRelease();
}

void TMainForm::CoverDesktop()
{
    // A window that covers the whole desktop shows it at full size, so both preview scales go back
    // to 1.
    setGeometry(vl::ToQRect(ZK_GetDesktopRect()));
    layout.previewScaleX = layout.previewScaleY = 1.0;
}

void TMainForm::SetCursorShown(bool show)
{
    // The cursor is left alone in windowed and preview runs, and whenever input does not wake the
    // show.
    if (windowedMode || previewMode || !wakeOnInput)
        return;
    // Hiding only happens when the hide-mouse option is checked. Otherwise a request to hide is
    // turned into a request to show.
    if (!show && !OptionsForm->acCheckBoxHideMouse->isChecked())
        show = true;
    // cursorShown_ tracks the state last applied. This keeps each setOverrideCursor matched by
    // exactly one restoreOverrideCursor, since Qt keeps override cursors on a stack.
    if (show == cursorShown_)
        return;
    if (show) {
        releaseMouse();
        QGuiApplication::restoreOverrideCursor();
    } else {
        // A hidden window cannot hold the mouse; showEvent takes it then.
        if (isVisible())
            grabMouse();
        QGuiApplication::setOverrideCursor(Qt::BlankCursor);
    }
    cursorShown_ = show;
}

void TMainForm::CheckHostWindow(bool skip)
{
    // The host watch arms with the input, or a second after it started: a message box of the
    // start-up holds the input arming back, and a preview must not outlive its host meanwhile.
    const bool armed = inputArmed || hostWatchTicks_ >= kHostWatchArmTicks;
    // The run ends without saving only when a host is watched, the watch is armed, the caller did
    // not ask to skip, and the host window is no longer visible.
    if (armed && !skip && watchedHost != 0 && !vl::CurrentHostWindows().IsVisible(watchedHost)) {
        exitWithoutSaving = true;
        ExitProgram();
    }
}

bool TMainForm::IsOwnWindow(const QWindow* window) const
{
    // Every window of this process counts: the main window, the options dialog, a message box
    // or the quick away dialog shown over the show.
    return window != nullptr;
}

bool TMainForm::IsOptionsShown() const
{
    // The dialog counts as shown from ShowOptions until OptionsClosed, and also whenever it is
    // visible, for example when it is shown modeless.
    return optionsShown || (OptionsForm != nullptr && OptionsForm->isVisible());
}

// --- Timers ---------------------------------------------------------------------------------------

void TMainForm::TimerStuffTimer()
{
    // Nothing is checked while a screen is being built; the next tick does the work.
    if (buildingScreen)
        return;
    const bool topMost = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    if (topMost)
        ZK_RestoreTopMosts(true);
    if (!windowedMode && !previewMode) {
        // focusWindow is null when focus is in another process. Because IsOwnWindow accepts any
        // non-null window, focus held by any of this program's windows counts as held.
        const QWindow* foreground = QGuiApplication::focusWindow();
        if (IsOwnWindow(foreground)) {
            if (!hadForeground)
                DebugLog("Foreground held");
            hadForeground = true;
        } else if (OptionsForm->acCheckBoxOnLoseForeground->isChecked() && inputArmed && hadForeground) {
            if (!IsOptionsShown()) {
                DebugLog("Focus lost");
                ExitProgram();
                return;
            }
        } else {
            ZK_RestoreTopMosts(true);
        }
    }
    // Input arms on the first tick at which the interval is already at least 800 ms. After a short
    // first interval, the line below sets 1000 ms and the next tick arms.
    if (TimerStuff.interval() >= 800 && !inputArmed) {
        inputArmed = true;
        DebugLog("Input armed");
    }
    TimerStuff.setInterval(1000);
    // RequestRelayout only sets a flag. Relayout runs here, so a burst of resize events within one
    // tick leads to a single rebuild.
    if (relayoutPending)
        Relayout();
    // Each armed tick asks for the cursor position again. FormMouseMove measures from the answer
    // to the latest ask.
    if (inputArmed)
        RememberCursor();
}

void TMainForm::RestartInputWatch()
{
    TimerStuff.stop();
    TimerStuff.start();
    // Input is disarmed until the next tick of the restarted timer, and the cursor reference is
    // taken afresh.
    inputArmed = false;
    RememberCursor();
}

void TMainForm::RememberCursor()
{
    // The ask replaces any earlier one whose answer was not read yet.
    askedCursor_ = AskedCursorPosition::Ask();
}

void TMainForm::RequestRelayout()
{
    // A build already under way is told to give up, because the layout it uses is out of date.
    if (buildingScreen)
        abortBuild = true;
    relayoutPending = true;
}

void TMainForm::Relayout()
{
    relayoutPending = false;
    const QRect area = geometry();
    DebugLog(QString("Relayout: %1,%2 %3x%4").arg(area.left()).arg(area.top()).arg(area.width()).arg(area.height()));
    BuildVirtualMonitors();
    if (!windowedMode && !previewMode)
        CoverDesktop();
    if (previewMode && embeddingHost != 0)
        ZK_FitWindowToParentClient(this, embeddingHost);
    AdvanceScreen();
}

void TMainForm::AdvanceNow()
{
    // The advance comes about 5 ms later, on the timer. TimerScreenAdvanceTimer then puts back the
    // normal auto-advance interval.
    TimerScreenAdvance.setInterval(5);
    TimerScreenAdvance.start();
}

void TMainForm::ArmAutoAdvance()
{
    // A value below 1 second stops auto-advance. For example, 30 gives a 30000 ms interval.
    const int seconds = OptionsForm->acNumberEditAutoAdvanceSeconds->value();
    TimerScreenAdvance.stop();
    if (seconds < 1)
        return;
    TimerScreenAdvance.setInterval(seconds * 1000);
    TimerScreenAdvance.start();
}

void TMainForm::TimerScreenAdvanceTimer()
{
    if (buildingScreen || IsOptionsShown()) {
        // While a build runs or the options dialog is shown, the timer keeps firing at least every
        // 100 ms. This retries the advance instead of losing it; a 5 ms request from AdvanceNow is
        // slowed to 100 ms.
        if (TimerScreenAdvance.interval() < 100)
            TimerScreenAdvance.setInterval(100);
        return;
    }
    TimerScreenAdvance.stop();
    // A pending relayout is skipped here because Relayout calls AdvanceScreen itself on the next
    // TimerStuff tick.
    if (!relayoutPending)
        AdvanceScreen();
    ArmAutoAdvance();
}

void TMainForm::UpdateFastFrameTimer()
{
    fastUpdateWanted = false;
    // The fast timer runs only while at least one cell on screen wants fast updates. It is checked
    // again on each call.
    for (TSBaseFrame* frame : cells.frames) {
        if (frame->WantsFastUpdate()) {
            fastUpdateWanted = true;
            break;
        }
    }
    if (fastUpdateWanted)
        TimerFastFrameUpdate.start();
    else
        TimerFastFrameUpdate.stop();
}

void TMainForm::TimerFastFrameUpdateTimer()
{
    if (buildingScreen)
        return;
    for (TSBaseFrame* frame : cells.frames) {
        if (frame->WantsFastUpdate())
            frame->FastUpdate();
    }
}

void TMainForm::TimerWatchSSCloseTimer()
{
    // Ticks stop counting at kHostWatchArmTicks. From then on, CheckHostWindow treats the watch as
    // armed even if input has not armed.
    if (hostWatchTicks_ < kHostWatchArmTicks)
        ++hostWatchTicks_;
    CheckHostWindow(false);
}

void TMainForm::StartHostWatch()
{
    // Restarting the watch starts the arming count from zero again.
    hostWatchTicks_ = 0;
    TimerWatchSSClose.start();
}

// --- Input ----------------------------------------------------------------------------------------

// Mouse input ends the run only while all of these hold.
static bool MouseMayWake(const TMainForm& form)
{
    // Wake-up by mouse needs all of these: input wakes the show, input is armed, the window is
    // visible, the options dialog is closed, and the mouse option is checked.
    return form.wakeOnInput && form.inputArmed && form.isVisible() && !form.IsOptionsShown() &&
           OptionsForm->acCheckBoxWakeupOnMouse->isChecked();
}

void TMainForm::FormMouseDown()
{
    if (MouseMayWake(*this)) {
        DebugLog("Mouse click");
        ExitProgram();
    }
}

void TMainForm::FormMouseMove()
{
    if (!MouseMayWake(*this))
        return;
    // The asked position is read on the first move after the ask and then dropped. Later moves
    // compare against that same reference until the next tick asks again.
    if (askedCursor_) {
        cursorReference = askedCursor_->Get();
        askedCursor_.reset();
    }
    const QPoint position = QCursor::pos();
    // The distance adds the horizontal and vertical steps. From (100,100), a move to (106,105)
    // gives 11 and ends the run; a move to (105,105) gives 10 and does not.
    const int distance = std::abs(position.x() - cursorReference.x()) + std::abs(position.y() - cursorReference.y());
    if (distance > 10) {
        DebugLog(QString("Mouse moved %1").arg(distance));
        ExitProgram();
    }
}

void TMainForm::FormKeyDown(int& key, Qt::KeyboardModifiers modifiers)
{
    const bool ctrlAlt = modifiers.testFlag(Qt::ControlModifier) && modifiers.testFlag(Qt::AltModifier);
    // This chord ends the run in every mode, including an embedded preview. The key still goes on
    // through the checks below.
    if ((key == kVkEscape || key == kVkDelete) && ctrlAlt)
        ExitProgram();
    // An embedded preview swallows every other key, so the host dialog's own keys do nothing here.
    if (previewMode && embeddingHost != 0) {
        key = 0;
        return;
    }
    const bool wakeOnKey = OptionsForm->acCheckBoxWakupOnKey->isChecked();
    // Space advances once input is armed, unless this is a screensaver run in full screen that
    // wakes on keys. For example, with wakeOnKey on, screensaverMode on and windowedMode off,
    // Space falls through to the last branch and ends the run.
    const bool spaceAdvances = inputArmed && (!wakeOnKey || windowedMode || !screensaverMode);
    if (key == kVkSpace && spaceAdvances) {
        AdvanceNow();
    } else if (key == 'O') {
        ShowOptions(true);
    } else if (key == 'N') {
        AdvanceNow();
    } else if (key == kVkEscape) {
        ExitProgram();
    } else if (key == 'M') {
        // M asks for a new layout on the next tick and shows the window over the desktop again.
        relayoutPending = true;
        ResumeDisplay();
    } else if (key == 'D') {
        OptionsForm->CheckBoxFilenameImageDebug->toggle();
        RefreshFrameCaptions();
    } else if (wakeOnInput && wakeOnKey) {
        ExitProgram();
    }
    ++keyCounter_;
    DebugLog(QString("FormKeyDown %1: %2").arg(keyCounter_).arg(key));
    // Setting the key to 0 marks it as used, as the header describes.
    key = 0;
}

void TMainForm::FormResize()
{
    RequestRelayout();
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TMainForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // SetCursorShown cannot grab the mouse while the window is hidden, so the grab is made once
    // the window appears.
    if (!cursorShown_)
        grabMouse();
}

void TMainForm::moveEvent(QMoveEvent* event)
{
    // Only spontaneous moves ask for a relayout. These are moves reported by the window system,
    // not the program's own geometry changes.
    QWidget::moveEvent(event);
    // The end of a move by the user (WM_EXITSIZEMOVE) asks for a new layout.
    if (event->spontaneous())
        RequestRelayout();
}

// --- Close path and window messages ---------------------------------------------------------------

void TMainForm::FormCloseQuery(bool& canClose)
{
    canClose = true;
    // Settings are saved on close only when they changed, and never when the run ends without
    // saving.
    if (!exitWithoutSaving && settingsDirty) {
        DebugLog("Saving settings");
        SaveSettings();
    }
}

void TMainForm::FormClose()
{
    ShutDown();
}

void TMainForm::FormDestroy() {}

void TMainForm::SessionEnding()
{
    // The session is ending: nothing is saved, but the display is given back at once.
    ProgramEnding::Begin();
    // exitWithoutSaving makes the shutdown that follows skip the save.
    closing = true;
    exitWithoutSaving = true;
    DebugLog("Session ending");
    ShutDown();
    // Marking the close as handled keeps HandleClose from running the close path a second time
    // when the loop ends.
    closeHandled_ = true;
    EndMessageLoop();
}

void TMainForm::CloseRequest(long message, long wParam, long lParam)
{
    // Only this exact message and parameter triple ends the run. Any other client message with the
    // same type is ignored.
    if (message == 1024 && wParam == 98 && lParam == 99) {
        DebugLog("Close request");
        ExitProgram();
    }
}

// --- Options, help, diagnostics -------------------------------------------------------------------

void TMainForm::ApplyOptions()
{
    splitMonitors = OptionsForm->GroupBoxMonitorSplitting->isChecked();
    splitColumns = OptionsForm->NumberEditSplitColumns->value();
    splitRows = OptionsForm->NumberEditSplitRows->value();
    // The new split settings take effect through the relayout on the next TimerStuff tick.
    RequestRelayout();
    if (books.needsPrepare)
        books.PrepareBooks();
    LoadCustomTexts();
    // A rescan is started only when the dialog reports that the image folders changed.
    if (OptionsForm->imageFoldersChanged) {
        // The next screen shows the new list; the dialog closes without waiting for the scan.
        SetUpDefaultImageList();
        StartImageRescan(false, true);
    }
    // The folder watch is set up only once start-up has marked the window ready.
    if (ready)
        SetupFolderWatch();
    ArmAutoAdvance();
}

void TMainForm::ShowHelp()
{
    // exeFolder ends in "/", so the help file sits in that folder and is named after the program.
    vl::ShellOpenDocument(exeFolder + programName + ".chm");
}

void TMainForm::DebugLog(const QString& text)
{
    if (debugFrame != nullptr)
        debugFrame->AddLine(text);
    WriteTestLog(text);
}

void TMainForm::LogMonitors()
{
    // Logs one line per virtual monitor, with its index, position, size and cell spans.
    for (size_t i = 0; i < layout.monitors.monitors.size(); ++i) {
        const ZkVMonitor& m = layout.monitors.monitors[i];
        DebugLog(QString("Monitor %1: [%2,%3] [%4x%5] -- (hspan,vspan = %6,%7)")
                     .arg(i)
                     .arg(m.left)
                     .arg(m.top)
                     .arg(m.width)
                     .arg(m.height)
                     .arg(m.cellsX)
                     .arg(m.cellsY));
    }
    DebugLog("Images found in " + defaultImagesFolder + ": " + QString::number(defaultImages.entries.size()));
}

void StopAppWindowFromAppearingOnTaskbar()
{
    if (MainForm != nullptr)
        MainForm->setWindowFlag(Qt::Tool, true);
}

void UnStopAppWindowFromAppearingOnTaskbar()
{
    if (MainForm != nullptr)
        MainForm->setWindowFlag(Qt::Tool, false);
}

// --- Key preview and the X11 close request ----------------------------------------------------------

void TMainForm::InstallEventHooks()
{
    // The hooks are installed only once; a second call does nothing.
    if (eventFilter_)
        return;
    eventFilter_ = std::make_unique<MainFormEventFilter>(this);
    // The filter is installed on the application, so it sees events for every object before those
    // objects handle them.
    qApp->installEventFilter(eventFilter_.get());
    qApp->installNativeEventFilter(eventFilter_.get());
}

MainFormEventFilter::MainFormEventFilter(TMainForm* form) : form_(form)
{
    // Without an X11 connection, closeRequestAtom_ stays 0 and nativeEventFilter ignores every
    // event.
    if (xcb_connection_t* connection = vl::QtX11Connection()) {
        const char* name = kCloseRequestAtom;
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
        if (reply != nullptr) {
            closeRequestAtom_ = reply->atom;
            // An xcb reply is allocated by the library and must be released with free.
            std::free(reply);
        }
    }
}

bool MainFormEventFilter::IsOwnInput(QObject* watched) const
{
    auto* widget = qobject_cast<QWidget*>(watched);
    // A widget counts as this window's input when it is the main window itself or any widget
    // inside it.
    return widget != nullptr && (widget == form_ || form_->isAncestorOf(widget));
}

bool MainFormEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (IsOwnInput(watched)) {
            auto* keyEvent = static_cast<QKeyEvent*>(event);
            int key = VirtualKeyCode(keyEvent->key());
            form_->FormKeyDown(key, keyEvent->modifiers());
            // Returning true consumes the key, so child controls never receive it. Mouse events
            // below return false and still reach their targets.
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
        if (IsOwnInput(watched))
            form_->FormMouseDown();
        break;
    case QEvent::MouseMove:
        if (IsOwnInput(watched))
            form_->FormMouseMove();
        break;
    case QEvent::WindowDeactivate:
        // Deactivation checks the host right away instead of waiting for the watch timer.
        if (watched == form_)
            form_->CheckHostWindow(false);
        break;
    default:
        break;
    }
    return false;
}

bool MainFormEventFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || closeRequestAtom_ == 0)
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The mask removes the high bit that X11 sets on events sent by another client, so both sent
    // and ordinary client messages match.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    auto* client = reinterpret_cast<xcb_client_message_event_t*>(event);
    // Only 32-bit messages of the close-request type that are addressed to this window are passed
    // on.
    if (client->type != closeRequestAtom_ || client->format != 32 || client->window != xcb_window_t(form_->winId()))
        return false;
    // The three data words become the message, wParam and lParam that CloseRequest checks.
    form_->CloseRequest(long(client->data.data32[0]), long(client->data.data32[1]), long(client->data.data32[2]));
    return true;
}

int MainFormEventFilter::VirtualKeyCode(int qtKey)
{
    // Qt's codes for letters and digits are their ASCII values, so these keys pass through
    // unchanged.
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey;
    // Function keys map in order from 112: F1 becomes 112 and F12 becomes 123.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 112 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Escape:
        return kVkEscape;
    case Qt::Key_Space:
        return kVkSpace;
    case Qt::Key_Delete:
        return kVkDelete;
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return 17;
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
        return 18;
    case Qt::Key_Pause:
        return 19;
    case Qt::Key_CapsLock:
        return 20;
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_Print:
        return 44;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
        return 91;
    case Qt::Key_Super_R:
        return 92;
    case Qt::Key_Menu:
        return 93;
    default:
        break;
    }
    // Punctuation and other keys: a code that is none of the table's own keys.
    return 0xFF;
}
