// The update result dialog with a what's-new text of 999,999 bytes in three shapes (one line
// without blanks, the same bytes in lines of 80, nothing but line breaks): the time from making
// the dialog to its first painted frame, with the text as the dialog shows it beside the same
// text put into the text box unchanged. Target: under one second for every shape.
#include "updatecheck/update_result_dialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

qint64 ShowMilliseconds(const std::string& whatsNew, bool unchanged)
{
    QElapsedTimer clock;
    clock.start();
    vl::update::UpdateResultWindow window({"https://vistaloom.example/", "", "Update Check for: Vistaloom",
                                           "A new version of Vistaloom is available (v2.7).", whatsNew});
    if (unchanged)
        window.editWhatsNew->setPlainText(QString::fromStdString(whatsNew));
    window.show();
    window.repaint();
    QApplication::processEvents();
    return clock.elapsed();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // "--shown-only" leaves out the unchanged texts (one of which takes most of a minute).
    const bool both = !(argc > 1 && std::strcmp(argv[1], "--shown-only") == 0);
    const std::size_t size = 999999;
    std::string lines;
    while (lines.size() < size)
        lines += std::string(79, 'x') + "\n";
    lines.resize(size);
    const struct
    {
        const char* name;
        std::string text;
    } shapes[] = {
        {"one line", std::string(size, 'x')}, {"lines of 80", lines}, {"line breaks", std::string(size, '\n')}};
    std::printf("%-12s %12s %12s\n", "what's new", "as shown", "unchanged");
    for (const auto& shape : shapes) {
        const qint64 shown = ShowMilliseconds(shape.text, false);
        if (both)
            std::printf("%-12s %9lld ms %9lld ms\n", shape.name, static_cast<long long>(shown),
                        static_cast<long long>(ShowMilliseconds(shape.text, true)));
        else
            std::printf("%-12s %9lld ms\n", shape.name, static_cast<long long>(shown));
    }
    return 0;
}
