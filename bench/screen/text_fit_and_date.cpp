// Fitting a 1,000-character quote in a 3840 x 2160 cell (time per fit; a few tens of
// milliseconds at most); quotes of 63,000 characters (without a blank, as 6,300 short lines, as
// prose) fitted in a 426 x 341 cell, beside the loop that measured every size with Qt's own wrap
// of the whole text (under 100 ms each); and the processor time of a standing screen with a date
// cell whose fast timer ticks every 250 ms (under 0.2 % of one core), measured over a minute or
// the seconds given. "--no-old-loop" leaves out the old loop, which takes seconds to minutes.
#include "screen/cell_fonts.h"
#include "screen/quote_frame.h"
#include "tests/screen/literal_text_fit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QTextLayout>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

// The measurer as it was: Qt's own wrap of the whole text at every size.
class WholeTextQtWrap : public TextMeasurer
{
public:
    explicit WholeTextQtWrap(const FontSpec& font) : font_(font) {}
    TextMeasurement Measure(const std::string& text, int points, int wrapWidth, int) override
    {
        QString laidOut = QString::fromStdString(text).left(63000);
        laidOut.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        laidOut.replace(QChar(u'\n'), QChar::LineSeparator);
        const QFont font = CellFont(font_, points);
        QTextLayout layout(laidOut, font);
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        const QFontMetrics metrics(font);
        TextMeasurement m;
        m.lineHeight = metrics.height();
        m.externalLeading = std::max(0, metrics.leading());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(1, wrapWidth));
            QString lineText = laidOut.mid(line.textStart(), line.textLength());
            if (lineText.endsWith(QChar::LineSeparator))
                lineText.chop(1);
            m.lines.push_back({lineText.toStdString(), int(std::ceil(line.naturalTextWidth()))});
        }
        layout.endLayout();
        if (m.lines.size() > 1 && m.lines.back().text.empty())
            m.lines.pop_back();
        const int n = int(m.lines.size());
        m.contentHeight = n == 0 ? 0 : n * m.lineHeight + (n - 1) * m.externalLeading;
        return m;
    }
    int LineHeight(int points) override { return QFontMetrics(CellFont(font_, points)).height(); }
    int MostCharactersOnALine(const std::string& text, int, int) override { return int(text.size()); }

private:
    FontSpec font_;
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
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
    bool oldLoop = true;
    int seconds = 60;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-old-loop") == 0)
            oldLoop = false;
        else
            seconds = std::atoi(argv[i]);
    }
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

    // 63,000 characters in a 426 x 341 cell, the fit as the show builder calls it (and the layout
    // that draws it) beside the old loop: every size from the first at which a line fits, each
    // laid out whole.
    std::string noBlank;
    for (int i = 0; i < 63000; ++i)
        noBlank += char('a' + i % 26);
    std::string shortLines;
    while (shortLines.size() + 10 <= 63000)
        shortLines += "line " + std::to_string(100 + shortLines.size() % 900) + "\r\n";
    const struct
    {
        const char* name;
        std::string text;
    } longQuotes[] = {{"without a blank", noBlank}, {"as 6,300 short lines", shortLines}, {"as prose", Quote(63000)}};
    bool longQuotesMet = true;
    for (const auto& q : longQuotes) {
        std::vector<double> times;
        TQuoteFrame cell(fonts);
        cell.PlaceAt(&window, 0, 0, 426, 341);
        for (int run = 0; run < 7; ++run) {
            QElapsedTimer fitClock;
            fitClock.start();
            cell.DoSetAndFitText(q.text, 0);
            times.push_back(double(fitClock.nsecsElapsed()) / 1e6);
        }
        const double fast = Median(times);
        const int size = cell.FontSize();
        cell.DetachFrame();
        longQuotesMet = longQuotesMet && fast < 100;
        std::printf("fit of a 63,000-character quote %s in 426 x 341: %.1f ms (median of 7), ending at %d points",
                    q.name, fast, size);
        if (oldLoop) {
            const FontSpec font = fonts.ChooseRandomFont();
            WholeTextQtWrap old(font);
            int start = font.size();
            const int room = 341 - 20 - 2 * (341 / 15);
            while (start > TextFitter::kSmallestSize && old.LineHeight(start) > room)
                start -= start >= 18 ? 2 : 1;
            QElapsedTimer oldClock;
            oldClock.start();
            TextFitter fitter(old, 426, 341);
            LiteralFit(fitter, 426, 341, q.text, start, 0);
            const double oldMs = double(oldClock.nsecsElapsed()) / 1e6;
            std::printf("; the old loop %.0f ms at %d points (%.0f times as long)", oldMs, fitter.fontSize,
                        oldMs / fast);
        }
        std::printf(" (target under 100 ms): %s\n", fast < 100 ? "met" : "NOT MET");
    }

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
    return perFit <= 50 && longQuotesMet && used < 0.2 ? 0 : 1;
}
