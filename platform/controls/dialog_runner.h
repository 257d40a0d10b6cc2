// The common dialogs the options dialog runs (file choice, folder choice, font with colour),
// behind one interface so that tests can answer them without a modal loop.
#pragma once

#include <QString>

#include "platform/controls/font_spec.h"

class QWidget;

struct FileDialogRequest
{
    bool save = true; // save dialog (overwrite prompt) or open dialog
    QString title;
    QString fileName;   // start file, folder included
    QString filter;     // "Description|*.ext|Description|*.*"
    QString defaultExt; // ".txt": appended when the user types a name without one
};

class DialogRunner
{
public:
    virtual ~DialogRunner() = default;
    // The chosen file, or empty when cancelled.
    virtual QString RunFileDialog(QWidget* parent, const FileDialogRequest& request) = 0;
    // The chosen folder, or empty when cancelled.
    virtual QString BrowseForFolder(QWidget* parent, const QString& title, const QString& startFolder) = 0;
    // Font and colour; false when cancelled (the font is then unchanged).
    virtual bool ChooseFont(QWidget* parent, FontSpec& font) = 0;
};

// The real dialogs.
DialogRunner& RealDialogRunner();

// "Text (*.txt)|*.txt|All (*.*)|*.*" as a Qt name filter list "Text (*.txt);;All (*.*)".
QString ToQtNameFilters(const QString& filter);
