// The three forms as the program makes them (main window first), over a program folder of its own
// that is also HOME and holds the XDG data folder (the updater redirect file), with message boxes
// recorded. A test writes its sample media into `folder` and then calls MakeForms.
#pragma once

#include "shell/mainform.h"
#include "shell/optionsform.h"
#include "shell/quickawayform.h"
#include "tests/support/recording_message_boxes.h"
#include "tests/support/temp_folder.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

class MainFormsFixture : public ::testing::Test
{
protected:
    ~MainFormsFixture() override { DestroyForms(main, options, quickAway); }

    void MakeForms(const QStringList& arguments)
    {
        MakeMainForm(arguments);
        options = std::make_unique<TOptionsForm>();
        OptionsForm = options.get();
        quickAway = std::make_unique<TQuickAwayForm>();
        QuickAwayForm = quickAway.get();
    }
    // The forms as the program entry makes them: the main window, which begins reading the books
    // and pictures, then the other two forms, in place of those there were.
    void MakeFormsReadingAhead(const QStringList& arguments)
    {
        if (options)
            options->books = nullptr;
        quickAway.reset();
        QuickAwayForm = nullptr;
        options.reset();
        OptionsForm = nullptr;
        MakeMainForm(arguments);
        main->BeginStartUpReading();
        options = std::make_unique<TOptionsForm>();
        OptionsForm = options.get();
        quickAway = std::make_unique<TQuickAwayForm>();
        QuickAwayForm = quickAway.get();
    }
    // A main window in place of the one there was, as a later start of the program makes it.
    void MakeMainForm(const QStringList& arguments)
    {
        main.reset();
        main = std::make_unique<TMainForm>(QString::fromStdString(folder / "Vistaloom"), arguments);
        MainForm = main.get();
    }

    // Waits, without running the event loop, until the rescan of the image lists has finished.
    bool RescanFinished()
    {
        QElapsedTimer clock;
        clock.start();
        while (!main->ImageRescanFinished() && clock.elapsed() < 20000)
            QThread::msleep(5);
        return main->ImageRescanFinished();
    }

    vl::test::TempFolder folder;
    vl::test::ScopedEnv home{"HOME", folder.Path()};
    vl::test::ScopedEnv dataHome{"XDG_DATA_HOME", folder / "data"};
    vl::test::RecordingMessageBoxes boxes;
    std::unique_ptr<TMainForm> main;
    std::unique_ptr<TOptionsForm> options;
    std::unique_ptr<TQuickAwayForm> quickAway;
};
