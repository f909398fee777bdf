// Test programs that show the program's windows: a Qt application named after
// the executable, as the class library's start-up makes it, then the tests.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "platform/ui/qt_bridge.h"

namespace {

// Qt's own notes (e.g. the offscreen platform's) would mix with the
// program's diagnostic lines that the tests read from standard error.
// A fatal message still ends the program after the handler returns.
void QuietQt(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // The dialogs run offscreen unless the caller chose a display platform.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qInstallMessageHandler(QuietQt);
    QApplication application(argc, argv);
    kv::ui::PrepareApplication(argv[0]);
    return RUN_ALL_TESTS();
}
