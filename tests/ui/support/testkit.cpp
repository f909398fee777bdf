/*
 * Qt helpers for UI tests: one shared QApplication, and timers polling every 10 ms.
 * AnswerNextModal fires its callback once with the first new modal window, then deletes its own
 * timer. MessageBoxRecorder records each visible message box and clicks it closed. Both only act
 * while an event loop runs, so they must be armed before the call that shows the dialog.
 */
#include "support/testkit.h"

#include <cstdio>
#include <memory>

#include <QAbstractButton>
#include <QPushButton>
#include <QPointer>

#include "platform/ui/qt_bridge.h"

namespace kv::testkit {

QApplication& EnsureApplication(const char* exePath)
{
    // Statics, because QApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "kavrino-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = nullptr;
    // Created once and never deleted, while PrepareApplication runs on every call.
    if (app == nullptr) app = new QApplication(argc, argv);
    kv::ui::PrepareApplication(exePath);
    return *app;
}

int StartApp(CWinApp* app)
{
    EnsureApplication();
    return kv::ui::RunApplication(app);
}

void AnswerNextModal(std::function<void(QWidget*)> answer, int timeoutMs)
{
    auto* timer = new QTimer(qApp);
    // The modal already showing is remembered so that it is skipped. QPointer turns null if that
    // widget is destroyed.
    QPointer<QWidget> before(QApplication::activeModalWidget());
    auto elapsed = std::make_shared<int>(0);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, before, elapsed, timeoutMs, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != before && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            answer(modal);
            return;
        }
        // Counts ticks, not clock time. With the default 10000 ms it gives up on the tick where
        // the count reaches 10010.
        if ((*elapsed += 10) > timeoutMs) {
            std::fprintf(stderr, "AnswerNextModal: no modal window appeared\n");
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

MessageBoxRecorder::MessageBoxRecorder()
{
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    m_timer.start();
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    m_timer.stop();
}

void MessageBoxRecorder::poll()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        // The property marks a box already answered, so one still visible on the next tick is not
        // recorded twice.
        if (box == nullptr || !box->isVisible() || box->property("kvAnswered").toBool()) continue;
        box->setProperty("kvAnswered", true);
        m_boxes.push_back({kv::ui::FromQt(box->windowTitle()), kv::ui::FromQt(box->text()), box->icon(),
                           static_cast<int>(box->buttons().size()), box->parentWidget()});
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        // Boxes without an OK button fall back to their default button. If neither exists, nothing
        // is clicked.
        if (ok == nullptr) ok = box->defaultButton();
        if (ok) ok->click();
    }
}

std::vector<ShownBox> CollectMessageBoxes(const std::function<void()>& run)
{
    MessageBoxRecorder recorder;
    run();
    return recorder.boxes();
}

QWidget* Control(QWidget* dialog, int id)
{
    return kv::ui::FindControl(dialog, id);
}

QWidget* WindowOf(const CWnd& wnd)
{
    return kv::ui::WidgetFromHwnd(wnd.m_hWnd);
}

}  // namespace kv::testkit
