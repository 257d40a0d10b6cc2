// Fitting a 1,000-character quote in a 3840 x 2160 cell (time per fit; a few tens of
// milliseconds at most), and the processor time of a standing screen with a date cell whose fast
// timer ticks every 250 ms (under 0.2 % of one core), measured over a minute or the seconds given.
#include "screen/cell_fonts.h"
#include "screen/quote_frame.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

namespace {

class DefaultFonts : public CellFontSource
{
public:
    // The first quote font slot's default (Arial bold, 120 points) and the date font's (Tahoma 72).
    FontSpec ChooseRandomFont() override { return MakeFontSpec("Arial", 120, 0xFFFFFF, FontSpec::Bold); }
    std::optional<FontSpec> DateFont() override { return MakeFontSpec("Tahoma", 72, 0xFFFFFF, FontSpec::Bold); }
};

double ProcessorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string Quote(int length)
{
    const std::string words = "The art of living lies less in eliminating our troubles than in growing with them. ";
    std::string text;
    while (int(text.size()) < length)
        text += words;
    return text.substr(0, length);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    DefaultFonts fonts;
    QWidget window;
    window.resize(3840, 2160);
    window.show();

    TQuoteFrame quote(fonts);
    quote.PlaceAt(&window, 0, 0, 3840, 2160);
    const std::string text = Quote(1000);
    quote.DoSetAndFitText(text, 0); // warm the font caches
    const int fits = 20;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < fits; ++i)
        quote.DoSetAndFitText(text, 0);
    const double perFit = double(clock.nsecsElapsed()) / 1e6 / fits;
    std::printf("fit of a 1000-character quote in 3840 x 2160: %.1f ms per fit, ending at %d points (target a "
                "few tens of ms): %s\n",
                perFit, quote.FontSize(), perFit <= 50 ? "met" : "NOT MET");
    quote.DetachFrame();

    // A standing screen: one large date cell, the fast timer at 250 ms as the main window runs it.
    TDateFrame date(fonts);
    date.PlaceAt(&window, 0, 0, 1920, 1080);
    date.DoSetAndFitText("%A %l:%M %p", 0);
    date.show();
    QTimer fast;
    fast.setInterval(250);
    QObject::connect(&fast, &QTimer::timeout, [&] {
        if (date.WantsFastUpdate())
            date.FastUpdate();
    });
    QApplication::processEvents();
    const double start = ProcessorSeconds();
    fast.start();
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    app.exec();
    const double used = (ProcessorSeconds() - start) / seconds * 100;
    std::printf("standing screen with a date cell over %d s: %.3f %% of one core (target under 0.2 %%): %s\n", seconds,
                used, used < 0.2 ? "met" : "NOT MET");
    return perFit <= 50 && used < 0.2 ? 0 : 1;
}
