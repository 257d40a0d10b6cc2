// The option controls with real Qt widgets: the font dialog gives back what the user did not
// change exactly as stored, and number and list controls take the wheel only with the focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>

#include "platform/controls/app_controls.h"
#include "platform/controls/dialog_runner.h"
#include "platform/controls/page_control.h"
#include "platform/font_substitutes.h"

namespace {

// Runs the real font dialog; `act` gets its font part once it is up, then OK is pressed.
bool ChooseFontWith(FontSpec& font, const std::function<void(QFontDialog&)>& act)
{
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        auto* fonts = dialog->findChild<QFontDialog*>();
        ASSERT_NE(fonts, nullptr);
        act(*fonts);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    return RealDialogRunner().ChooseFont(nullptr, font);
}

// A mouse wheel turned over `target`: Qt offers a real wheel event to each parent in turn until
// one accepts it; an event sent by a program goes to the target only, so this walks up the same way.
void Wheel(QWidget* target, int steps)
{
    for (QWidget* widget = target; widget; widget = widget->parentWidget()) {
        const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
        QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120 * steps), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &event);
        if (event.isAccepted() || widget->isWindow())
            return;
    }
}

} // namespace

TEST(OptionControls, UnchangedFontComesBackAsStored)
{
    vl::InstallFontSubstitutes(); // as the program does
    const FontSpec stored[] = {
        MakeFontSpec("Arial", 120, 16777215, FontSpec::Bold),
        MakeFontSpec("Times New Roman", 112, 32768, FontSpec::Bold | FontSpec::Italic),
        MakeFontSpec("Arial Black", 96, 8421504, FontSpec::Bold | FontSpec::Italic),
        MakeFontSpec("Tahoma", 72, 255, FontSpec::Bold),
    };
    for (const FontSpec& font : stored) {
        SCOPED_TRACE(font.name);
        FontSpec chosen = font;
        ASSERT_TRUE(ChooseFontWith(chosen, [](QFontDialog&) {}));
        EXPECT_EQ(chosen.name, font.name);
        EXPECT_EQ(chosen.height, font.height);
        EXPECT_EQ(chosen.style, font.style);
        EXPECT_EQ(chosen.color, font.color);
        EXPECT_TRUE(chosen == font);
    }
}

TEST(OptionControls, ChangedFontPartsComeFromTheDialog)
{
    vl::InstallFontSubstitutes();
    const FontSpec stored = MakeFontSpec("Arial", 120, 16777215, FontSpec::Bold);
    // Only the size changed: family, style and colour stay as stored.
    FontSpec chosen = stored;
    ASSERT_TRUE(ChooseFontWith(chosen, [](QFontDialog& fonts) {
        QFont font = fonts.currentFont();
        font.setPointSize(48);
        fonts.setCurrentFont(font);
    }));
    EXPECT_EQ(chosen.name, "Arial");
    EXPECT_EQ(chosen.size(), 48);
    EXPECT_EQ(chosen.style, unsigned(FontSpec::Bold));
    // Another family chosen: its name is stored.
    chosen = stored;
    ASSERT_TRUE(ChooseFontWith(chosen, [](QFontDialog& fonts) {
        QFont font = fonts.currentFont();
        font.setFamily("DejaVu Serif");
        fonts.setCurrentFont(font);
    }));
    EXPECT_EQ(chosen.name, "DejaVu Serif");
    EXPECT_EQ(chosen.height, stored.height);
}

TEST(OptionControls, WheelChangesAControlOnlyWithTheFocus)
{
    QWidget window;
    auto* scroll = new QScrollArea(&window);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    auto* number = new NumberEdit("Number", "Seconds:", 9999, body);
    number->setValue(8);
    auto* combo = new LabeledComboBox("Combo", "Filter:", {"None", "Fast", "Slow"}, body);
    combo->setCurrentIndex(1);
    auto* other = new QPushButton("other", body);
    layout->addWidget(other);
    layout->addWidget(number);
    layout->addWidget(combo);
    layout->addSpacing(2000); // taller than the window: the page scrolls
    scroll->setWidget(body);
    (new QVBoxLayout(&window))->addWidget(scroll);
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    other->setFocus();
    QApplication::processEvents();
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);

    // Passing over the controls: the page scrolls, the values stay.
    Wheel(number->spin, 1);
    Wheel(combo->combo, 1);
    EXPECT_EQ(number->value(), 8);
    EXPECT_EQ(combo->currentIndex(), 1);
    EXPECT_GT(bar->value(), 0);
    EXPECT_FALSE(number->spin->hasFocus());

    // With the focus the wheel is the control's.
    number->spin->setFocus();
    ASSERT_TRUE(number->spin->hasFocus());
    Wheel(number->spin, 1);
    EXPECT_EQ(number->value(), 7);
    combo->combo->setFocus();
    Wheel(combo->combo, 1);
    EXPECT_EQ(combo->currentIndex(), 2);
}

// The tab bar shows the sheets whose tab is visible, in page order, with the active sheet's tab
// current (the first tab when the active sheet has none), whatever the order of the changes.
TEST(PageControl, TheTabBarFollowsEveryChangeAsIfBuiltAnew)
{
    struct Step
    {
        char op; // 'a' add, 'h' hide, 's' show, 'p' make active (-1: none)
        int page;
    };
    const std::vector<std::vector<Step>> sequences = {
        {{'a', 0}, {'a', 1}, {'a', 2}, {'p', 1}, {'h', 1}, {'s', 1}},
        {{'a', 0}, {'a', 1}, {'a', 2}, {'a', 3}, {'h', 0}, {'h', 2}, {'p', 3}, {'s', 0}, {'s', 2}, {'h', 3}},
        {{'a', 0}, {'h', 0}, {'a', 1}, {'p', 0}, {'a', 2}, {'s', 0}, {'p', -1}, {'h', 1}},
        {{'a', 0}, {'a', 1}, {'p', 1}, {'h', 0}, {'h', 1}, {'s', 1}, {'a', 2}, {'s', 0}, {'p', 2}, {'h', 2}},
    };
    for (std::size_t n = 0; n < sequences.size(); ++n) {
        SCOPED_TRACE(n);
        PageControl control("Pages");
        std::vector<bool> shown;
        int active = -1;
        for (const Step& step : sequences[n]) {
            switch (step.op) {
            case 'a':
                control.AddPage(QString("Page%1").arg(step.page), QString("Caption %1").arg(step.page));
                shown.push_back(true);
                break;
            case 'h':
            case 's':
                control.SetTabVisible(control.Page(step.page), step.op == 's');
                shown[std::size_t(step.page)] = step.op == 's';
                break;
            case 'p':
                control.SetActivePage(step.page < 0 ? nullptr : control.Page(step.page));
                active = step.page;
                break;
            }
            QStringList expected;
            int current = -1;
            for (std::size_t i = 0; i < shown.size(); ++i) {
                if (!shown[i])
                    continue;
                if (int(i) == active)
                    current = int(expected.size());
                expected << QString("Caption %1").arg(i);
            }
            if (current < 0 && !expected.isEmpty())
                current = 0;
            QStringList texts;
            for (int t = 0; t < control.tabBar()->count(); ++t)
                texts << control.tabBar()->tabText(t);
            EXPECT_EQ(texts, expected) << step.op << step.page;
            EXPECT_EQ(control.tabBar()->currentIndex(), current) << step.op << step.page;
        }
    }
}
