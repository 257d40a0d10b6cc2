// What the main window sees before its child controls: key presses and mouse input of the main
// window and every child of it (key preview), its deactivation, and the X11 close request.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>

class TMainForm;

class MainFormEventFilter : public QObject, public QAbstractNativeEventFilter
{
public:
    explicit MainFormEventFilter(TMainForm* form);
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // The virtual-key code of a Qt key (Esc 27, Space 32, letters as upper-case ASCII); 0 for a
    // key without one.
    static int VirtualKeyCode(int qtKey);
    // The message type of the close request: ClientMessage data 1024, wParam, lParam.
    static constexpr const char* kCloseRequestAtom = "VISTALOOM_WM_USER";

private:
    bool IsOwnInput(QObject* watched) const;
    TMainForm* form_;
    std::uint32_t closeRequestAtom_ = 0;
};
