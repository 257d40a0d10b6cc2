// The update result dialog under the offscreen platform: its texts, buttons, tab order and focus,
// the page buttons, and the keys and close requests it refuses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "platform/shell_open.h"
#include "updatecheck/update_result_dialog.h"

namespace {

using vl::update::UpdateResultTexts;
using vl::update::UpdateResultWindow;

// Installs itself as the URL launcher for its lifetime and puts back the previous launcher on
// destruction, so page buttons record their addresses instead of opening them. Because each
// instance restores the one it replaced, instances have to end in the reverse order of their
// creation.
class RecordingLauncher final : public vl::UrlLauncher
{
public:
    RecordingLauncher() : previous_(vl::InstallUrlLauncher(this)) {}
    ~RecordingLauncher() override { vl::InstallUrlLauncher(previous_); }
    bool Launch(const QUrl& url) override
    {
        launched.push_back(url.toString());
        return true;
    }
    // Each address handed to Launch, in call order.
    std::vector<QString> launched;

private:
    vl::UrlLauncher* previous_;
};

// In order, these are the program page, an empty updater page, the window title, the title text
// and the what's-new text. The CR CR LF in the what's-new text checks that such a run becomes a
// single break.
UpdateResultTexts Texts()
{
    return {"https://vistaloom.example/download", "", "Update Check for: Vistaloom",
            "A new version of Vistaloom is available (v2.7).\r\n\r\nYou can now visit the web page and download the "
            "latest update.",
            "@v2.7\r\nfaster\r\r\nsmaller\r\n"};
}

// Sends only a key press, with no release, straight to the given widget rather than through the
// focus widget.
void Press(QWidget* widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

TEST(UpdateResultDialog, ShowsItsTextsAndTheButtonsThatHaveAPage)
{
    UpdateResultWindow window(Texts());
    EXPECT_EQ(window.windowTitle(), "Update Check for: Vistaloom");
    // Each CR LF pair in the title arrives in the edit as a single line break.
    EXPECT_EQ(window.editTitle->toPlainText(), "A new version of Vistaloom is available (v2.7).\n\nYou can now visit "
                                               "the web page and download the latest update.");
    EXPECT_EQ(window.editWhatsNew->toPlainText(), "@v2.7\nfaster\nsmaller\n");
    EXPECT_EQ(window.editWhatsNewLabel->text(), "WHAT'S NEW:");
    EXPECT_EQ(window.buttonProgramPage->text(), " Visit program web page to download update. ");
    EXPECT_EQ(window.buttonUpdaterPage->text(), " Visit RaDirarov web page for advanced update checking. ");
    EXPECT_EQ(window.buttonDone->text(), " Done. ");
    for (QWidget* edit :
         std::initializer_list<QWidget*>{window.editTitle, window.editWhatsNew, window.editWhatsNewLabel})
        EXPECT_TRUE(edit->property("readOnly").toBool());
    EXPECT_EQ(window.editWhatsNew->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(window.font().family(), "Microsoft Sans Serif");

    window.show();
    EXPECT_TRUE(window.buttonDone->isVisible());
    EXPECT_TRUE(window.buttonProgramPage->isVisible());
    // A page button is shown only when its address is non-empty. The second window below checks
    // the reverse case.
    EXPECT_FALSE(window.buttonUpdaterPage->isVisible()); // no updater page

    UpdateResultTexts noPages = Texts();
    noPages.programPage.clear();
    noPages.updaterPage = "https://radirarov.example/";
    UpdateResultWindow other(noPages);
    other.show();
    EXPECT_FALSE(other.buttonProgramPage->isVisible());
    EXPECT_TRUE(other.buttonUpdaterPage->isVisible());
}

TEST(UpdateResultDialog, LayoutFollowsTheDialogUnits)
{
    UpdateResultWindow window(Texts());
    // Everything lines up on the 7-unit margin: the edits and Done end at the same right edge, the
    // three buttons share their row, and the dialog keeps 376 of its 390 units for them.
    const QRect title = window.editTitle->geometry();
    const QRect text = window.editWhatsNew->geometry();
    const QRect done = window.buttonDone->geometry();
    const QRect program = window.buttonProgramPage->geometry();
    EXPECT_EQ(title.left(), text.left());
    EXPECT_EQ(title.left(), program.left());
    EXPECT_EQ(title.right(), text.right());
    // The right edges of Done and the edits are allowed to differ by one pixel.
    EXPECT_NEAR(done.right(), text.right(), 1);
    EXPECT_EQ(done.top(), program.top());
    EXPECT_EQ(done.height(), program.height());
    // The gap to the right of the edits equals their left offset within one pixel, which gives the
    // same margin on both sides.
    EXPECT_NEAR(window.width() - 1 - text.right(), title.left(), 1);
    // The what's-new edit takes most of the height, more than six title edits' worth.
    EXPECT_GT(text.height(), 6 * title.height());
    EXPECT_LT(done.bottom(), window.height());
    EXPECT_EQ(window.minimumSize(), window.maximumSize()); // not resizable
}

TEST(UpdateResultDialog, TabOrderStartsAtDoneWhichHasTheFocus)
{
    UpdateResultTexts texts = Texts();
    texts.updaterPage = "https://radirarov.example/";
    UpdateResultWindow window(texts);
    window.show();
    QApplication::setActiveWindow(&window);
    // Done holds the focus when the dialog becomes active, even though it comes last in the tab
    // order.
    EXPECT_EQ(QApplication::focusWidget(), window.buttonDone);

    const std::vector<QWidget*> expected{window.buttonProgramPage, window.buttonUpdaterPage, window.editTitle,
                                         window.editWhatsNew,      window.editWhatsNewLabel, window.buttonDone};
    // Starting from Done, each Tab moves the focus to the next widget in the list, and the sixth
    // Tab comes back to Done.
    for (QWidget* next : expected) {
        Press(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
    // A hidden button is left out.
    UpdateResultWindow fewer(Texts());
    fewer.show();
    QApplication::setActiveWindow(&fewer);
    // The updater address is empty, so its button is hidden and skipped: the first Tab reaches the
    // program button and the second reaches the title edit.
    Press(QApplication::focusWidget(), Qt::Key_Tab);
    Press(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), fewer.editTitle);
}

TEST(UpdateResultDialog, PageButtonsOpenWebPagesOnlyAndTheDialogStays)
{
    RecordingLauncher launcher;
    UpdateResultTexts texts = Texts();
    // The updater button is visible because its address is non-empty, but a file address is not a
    // web page. Only the https program page reaches the launcher.
    texts.updaterPage = "file:///etc/passwd";
    UpdateResultWindow window(texts);
    window.show();
    window.buttonProgramPage->click();
    window.buttonUpdaterPage->click();
    EXPECT_EQ(launcher.launched, (std::vector<QString>{"https://vistaloom.example/download"}));
    // Opening a page leaves the dialog open.
    EXPECT_TRUE(window.isVisible());
}

TEST(UpdateResultDialog, EndsOnlyThroughDoneOrEnterAwayFromTheButtons)
{
    UpdateResultWindow window(Texts());
    window.show();
    QApplication::setActiveWindow(&window);
    // The dialog has no close button and no system menu, and it has no parent.
    EXPECT_FALSE(window.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint));
    EXPECT_EQ(window.parentWidget(), nullptr);
    Press(window.buttonDone, Qt::Key_Escape);
    window.close();
    // Neither Escape on Done nor close() ends the dialog.
    EXPECT_TRUE(window.isVisible());

    // Enter on a button is that button; on an edit it is the dialog's default command.
    RecordingLauncher launcher;
    window.buttonProgramPage->setFocus();
    // Return on the focused program button acts as a click on that button: one launch, and the
    // dialog stays open.
    Press(window.buttonProgramPage, Qt::Key_Return);
    EXPECT_EQ(launcher.launched.size(), 1u);
    EXPECT_TRUE(window.isVisible());
    window.editWhatsNew->setFocus();
    Press(window.editWhatsNew, Qt::Key_Return);
    EXPECT_FALSE(window.isVisible());
    // This result code, the default command, is distinct from kResultDone, which Done gives below.
    EXPECT_EQ(window.result(), vl::update::kResultDefaultCommand);

    UpdateResultWindow again(Texts());
    again.show();
    again.buttonDone->click();
    EXPECT_FALSE(again.isVisible());
    EXPECT_EQ(again.result(), vl::update::kResultDone);
}

TEST(UpdateResultDialog, RunReturnsWhenDoneIsPressedAndBlocksNoOtherWindow)
{
    QWidget mainWindow;
    mainWindow.show();
    bool mainWindowUsable = false;
    // The zero-delay timer can only fire while Run is processing events. It checks that no modal
    // widget exists and that the main window is enabled, then clicks Done so that Run returns. If
    // Run did not process events while the dialog was up, mainWindowUsable would stay false.
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = dynamic_cast<UpdateResultWindow*>(widget); window && window->isVisible()) {
                mainWindowUsable = !QApplication::activeModalWidget() && mainWindow.isEnabled();
                window->buttonDone->click();
            }
        }
    });
    vl::update::QtUpdateResultDialog dialog;
    dialog.Run(Texts());
    EXPECT_TRUE(mainWindowUsable);
}

TEST(UpdateResultDialog, HugeBinaryWhatsNewTextIsShown)
{
    // Because 37 and 255 share no factor, (i*37)%255 takes every value from 0 to 254 once in each
    // run of 255 steps, so each byte from 1 to 255 appears about 3921 times.
    std::string binary;
    for (int i = 0; i < 999999; ++i)
        binary += char(1 + (i * 37) % 255); // every byte but zero, CR and LF among them
    UpdateResultTexts texts = Texts();
    texts.whatsNew = binary;
    // Bytes that are not valid UTF-8 are shown as the characters with the same code points, as the
    // expected string, written in UTF-8, shows.
    texts.title = "\xff\xfe not UTF-8";
    UpdateResultWindow window(texts);
    window.show();
    QApplication::processEvents();
    // The edit receives more than 900000 characters of the text, even though it is not valid UTF-8
    // and has CR and LF bytes scattered through it.
    EXPECT_GT(window.editWhatsNew->toPlainText().size(), 900000);
    EXPECT_EQ(window.editTitle->toPlainText(), QString::fromUtf8("\xc3\xbf\xc3\xbe not UTF-8"));
}

TEST(EditControlText, EveryLineEndIsOneBreak)
{
    // CR LF, CR CR LF, a lone LF and a lone CR each become one LF.
    EXPECT_EQ(vl::update::EditControlText("a\r\nb\r\r\nc\nd\re"), "a\nb\nc\nd\ne");
}

// A text box lays out a line whole: a what's-new text of one line of a million characters (or of
// a million line breaks) would hold the program for many seconds.
TEST(EditControlText, LongLinesAreBrokenAndVeryManyLinesCut)
{
    std::string words;
    while (words.size() < 999999)
        words += "lorem ipsum ";
    const std::string euro = "\xe2\x82\xac", clef = "\xf0\x9d\x84\x9e"; // 1 and 2 UTF-16 units
    struct Case
    {
        std::string name;
        std::string text;
        bool atBlanks;
    };
    // The cases are an unbroken run of letters, words separated by blanks, a single blank with
    // 3000 unbroken letters after it, and surrogate pairs. Only the words case requires every
    // break to fall after a blank.
    for (const Case& c : {Case{"letters", std::string(999999, 'x'), false}, Case{"words", words, true},
                          Case{"one blank", std::string(1500, 'x') + " " + std::string(3000, 'y'), false},
                          Case{"pairs",
                               "x" +
                                   [&] {
                                       std::string s;
                                       for (int i = 0; i < 3000; ++i)
                                           s += clef + euro;
                                       return s;
                                   }(),
                               false}}) {
        const QString shown = vl::update::EditControlText("short\n" + c.text + "\nend");
        const QStringList lines = shown.split('\n');
        // More than three lines means the long middle text was broken at least once.
        EXPECT_GT(lines.size(), 3) << c.name;
        EXPECT_EQ(lines.front(), "short");
        EXPECT_EQ(lines.back(), "end");
        for (const QString& line : lines) {
            // Sizes are counted in UTF-16 units, so the pairs case counts each clef as two units.
            EXPECT_LE(line.size(), 2000) << c.name;
            EXPECT_FALSE(line.endsWith(QChar(0xd834))) << c.name; // the high half of the clef
            // The first and last lines are skipped by comparing addresses, because "short" and
            // "end" do not end in blanks.
            if (c.atBlanks && &line != &lines.back() && &line != &lines.front()) {
                EXPECT_TRUE(line.endsWith(' ')) << c.name << ": " << line.right(20).toStdString();
            }
        }
        // Nothing but line breaks was added.
        EXPECT_EQ(QStringList(lines.mid(1, lines.size() - 2)).join(QString()), QString::fromStdString(c.text))
            << c.name;
    }
    // 999999 breaks are cut to 49999, which split into 50000 empty lines.
    const QString breaks = vl::update::EditControlText(std::string(999999, '\n'));
    EXPECT_EQ(breaks.size(), 49999);
    // A final line break is kept as it is, and empty input stays empty.
    EXPECT_EQ(vl::update::EditControlText("a\nb\n"), "a\nb\n");
    EXPECT_EQ(vl::update::EditControlText(""), "");
}

} // namespace
