// Program entry and start-up of the main window.
#include "shell/mainform.h"

#include <QApplication>
#include <QCloseEvent>

const char* const ProductName = "Vistaloom";
TMainForm* MainForm = nullptr;

class MainFormEventFilter {};
class SingleInstanceGuard {};

TMainForm::TMainForm(const QString& programPath, const QStringList& arguments, QWidget* owner)
    : QWidget(owner), programFile(programPath), commandLine(arguments)
{
}

TMainForm::~TMainForm() = default;

void TMainForm::resizeEvent(QResizeEvent*) {}
void TMainForm::moveEvent(QMoveEvent*) {}
void TMainForm::closeEvent(QCloseEvent* event) { event->accept(); }

int VistaloomMain(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vista Loom");
    return 0;
}
