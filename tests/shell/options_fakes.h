// Fakes for the options dialog's tests: common dialogs that answer from a script, and a shell
// "open" that records what it was asked to open.
#pragma once

#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/controls/dialog_runner.h"
#include "platform/shell_open.h"

// Records every request it receives. File and folder dialogs answer from the answers queue, and
// the font dialog answers from chosenFont.
class ScriptedDialogs : public DialogRunner
{
public:
    QString RunFileDialog(QWidget*, const FileDialogRequest& request) override
    {
        fileRequests.push_back(request);
        // whileShown runs at the moment the dialog would be on screen, so a test can inspect the
        // form while it waits.
        if (whileShown)
            whileShown();
        return Next();
    }
    QString BrowseForFolder(QWidget*, const QString& title, const QString& startFolder) override
    {
        browseTitles << title;
        browseStarts << startFolder;
        if (whileShown)
            whileShown();
        return Next();
    }
    bool ChooseFont(QWidget*, FontSpec& font) override
    {
        fontsOffered.push_back(font);
        // With no chosen font the dialog counts as cancelled and the font is left untouched;
        // otherwise the font is overwritten and true is returned.
        if (!chosenFont)
            return false;
        font = *chosenFont;
        return true;
    }

    std::deque<QString> answers; // file or folder names; an empty queue cancels
    std::function<void()> whileShown;
    std::vector<FileDialogRequest> fileRequests;
    QStringList browseTitles;
    QStringList browseStarts;
    std::vector<FontSpec> fontsOffered;
    std::optional<FontSpec> chosenFont;

private:
    // Pops the next answer. An empty queue gives an empty QString, which the tests use as a
    // cancel.
    QString Next()
    {
        if (answers.empty())
            return {};
        QString answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

class RecordingLauncher : public vl::UrlLauncher
{
public:
    // Installs itself and keeps the launcher it replaced; the destructor puts that one back, so
    // recording lasts only for the object's scope.
    RecordingLauncher() : previous(vl::InstallUrlLauncher(this)) {}
    ~RecordingLauncher() override { vl::InstallUrlLauncher(previous); }
    // Records the URL as text and always reports success.
    bool Launch(const QUrl& url) override
    {
        launched << url.toString();
        return true;
    }
    QStringList launched;

private:
    vl::UrlLauncher* previous;
};
