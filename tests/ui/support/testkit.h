// Driving the class library's dialogs from a test, as an operator would.
//
// Dialogs are real widgets run in nested event loops, so a test arms its
// answers before the call that shows a dialog: AnswerNextModal calls back
// with the next modal window that appears; MessageBoxRecorder presses OK on
// every message box while it lives and keeps what they said. Controls are
// found by their template IDs. Link `kavrino_ui_testkit`.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "platform/ui/afx.h"

namespace kv::testkit {

// The test program's one QApplication, made on the first call. `exePath`
// names the application as the entry point does (file name, no extension).
QApplication& EnsureApplication(const char* exePath = "/opt/kavrino/KavrinoTest.exe");

// Runs the application object as the entry point does: InitInstance, and
// ExitInstance when it returns FALSE. Returns the exit code.
int StartApp(CWinApp* app = AfxGetApp());

// Calls `answer` from the event loop with the next modal window that shows
// (not the one active now). Gives up after `timeoutMs`, reporting on stderr.
void AnswerNextModal(std::function<void(QWidget*)> answer, int timeoutMs = 10000);

struct ShownBox {
    std::string caption;
    std::string text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    QWidget* parent = nullptr;
};

// While alive, answers every message box with OK (or its default button).
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    const std::vector<ShownBox>& boxes() const { return m_boxes; }

private:
    void poll();
    QTimer m_timer;
    std::vector<ShownBox> m_boxes;
};

// Runs `run` with a recorder; returns the boxes shown meanwhile.
std::vector<ShownBox> CollectMessageBoxes(const std::function<void()>& run);

// The control with template ID `id` in the dialog window, or nullptr.
QWidget* Control(QWidget* dialog, int id);
// The dialog window of a CDialog while it runs.
QWidget* WindowOf(const CWnd& wnd);

}  // namespace kv::testkit
