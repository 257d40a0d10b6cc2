// The update result dialog: a verdict line, the what's-new text and buttons that open the program's
// web page and the updater tool's page. Laid out in dialog units on the dialog font; no close box;
// Escape does nothing; Enter away from the buttons ends it. It has no owner, so while it runs the
// main window stays usable.
#pragma once

#include "updatecheck/update_seams.h"

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vl::update {

// The dialog's end values: Enter away from the buttons, and the "Done." button.
inline constexpr int kResultDefaultCommand = 1;
inline constexpr int kResultDone = 8;

class UpdateResultWindow final : public QDialog
{
public:
    explicit UpdateResultWindow(const UpdateResultTexts& texts);

    QPlainTextEdit* editTitle;      // 1017
    QLineEdit* editWhatsNewLabel;   // 1018
    QPlainTextEdit* editWhatsNew;   // 1016
    QPushButton* buttonProgramPage; // 1014
    QPushButton* buttonUpdaterPage; // 1013
    QPushButton* buttonDone;        // 1015

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    UpdateResultTexts texts_;
};

// Runs the window in a loop of its own and returns when it has ended.
class QtUpdateResultDialog final : public UpdateResultDialog
{
public:
    void Run(const UpdateResultTexts& texts) override;
};

// A text as the dialog's edit controls show it: UTF-8 or else Windows-1252, each line end (CR LF,
// CR CR LF, a bare LF or CR) one line break; a line of over 2,000 characters is broken into
// several, and the text ends after 50,000 lines, so that any text shows at once.
QString EditControlText(const std::string& text);

} // namespace vl::update
