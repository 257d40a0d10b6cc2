// Test entry for suites that need a QApplication. The platform comes from QT_QPA_PLATFORM
// (offscreen for headless suites, xcb under xvfb-run for the display suites).
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
