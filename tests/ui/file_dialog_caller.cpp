// One run of the file-open dialog as the elevated program shows it, for the
// test that runs callers one after another: the dialog is shown twice, as
// the "Open" button shows it; for each it prints what the operator finds
// ("places URL...", "folder PATH", "history PATH|...") and how it ended
// ("result CODE PATH"); the first picks PICK when given. Last comes
// "cwd BEFORE AFTER", the working folder around both.
// Usage: file_dialog_caller [PICK]
#include <cstdio>

#include <QDir>
#include <QFileDialog>
#include <QUrl>

#include "platform/ui/afx.h"
#include "support/testkit.h"

int main(int argc, char** argv)
{
    kv::testkit::EnsureApplication();
    const QString before = QDir::currentPath();
    for (int round = 0; round < 2; ++round) {
        kv::testkit::AnswerNextModal([&](QWidget* window) {
            auto* files = qobject_cast<QFileDialog*>(window);
            if (files == nullptr) {
                window->close();
                return;
            }
            std::printf("places");
            for (const QUrl& url : files->sidebarUrls())
                std::printf(" %s", qPrintable(url.toString()));
            std::printf("\nfolder %s\nhistory %s\n", qPrintable(files->directory().absolutePath()),
                        qPrintable(files->history().join(QLatin1Char('|'))));
            if (round == 0 && argc > 1) {
                files->selectFile(QString::fromLocal8Bit(argv[1]));
                QMetaObject::invokeMethod(files, "accept");
            } else {
                files->reject();
            }
        });
        CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, nullptr);
        dialog.GetOFN().lpstrTitle = "File open dialogs";
        dialog.GetOFN().lpstrFilter = "Text Files(*.bin)\0*.bin\0";
        INT_PTR result = dialog.DoModal();
        std::printf("result %d %s\n", static_cast<int>(result), static_cast<const char*>(dialog.GetPathName()));
    }
    std::printf("cwd %s %s\n", qPrintable(before), qPrintable(QDir::currentPath()));
    return 0;
}
