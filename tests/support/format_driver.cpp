/*
 * Answers the format dialog and its message boxes by polling the application's active modal widget
 * every 20 ms and matching its object name against the current step of a small state machine: wait
 * for the dialog, the warning, the end, the close, the dialog's disappearance, then done. Every
 * step change restarts an elapsed clock, and a step that lasts past the timeout makes giveUp close
 * every modal widget. What each tick sees is written into the report. Buttons are clicked through
 * zero-delay single-shot timers, so a tick always returns before any modal loop that a click
 * opens.
 */
#include "support/format_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace kv::test {

namespace {

// With the default 120000 ms timeout, one step may last about 6000 ticks before the driver gives
// up.
constexpr int kTickMs = 20;

// Clicks from the event loop, not from inside the tick: a click may open a
// modal box whose loop would otherwise hold the tick (and so the driver).
void clickLater(QAbstractButton* button) {
    // A null button does nothing; because the button is the timer's context object, the queued
    // click is dropped if the button is destroyed first.
    if (button) QTimer::singleShot(0, button, &QAbstractButton::click);
}

QAbstractButton* child(QWidget* w, const char* name) {
    return w ? w->findChild<QAbstractButton*>(name) : nullptr;
}

// Null when the widget is not a QMessageBox or has no button of that kind.
QAbstractButton* boxButton(QWidget* w, QMessageBox::StandardButton which) {
    auto* box = qobject_cast<QMessageBox*>(w);
    return box ? box->button(which) : nullptr;
}

QString boxText(QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    return box ? box->text() : QString();
}

}  // namespace

FormatDriver::FormatDriver(FormatAction action, const QString& label, int timeoutMs)
    : action_(action), label_(label), timeoutMs_(timeoutMs), timer_(std::make_unique<QTimer>()) {
    // The timer is the connection's context and the driver owns it, so ticks stop once the driver
    // is destroyed.
    QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { tick(); });
    timer_->start(kTickMs);
    sinceStep_.start();
}

FormatDriver::~FormatDriver() = default;

// The timeout counts per step, not in total, because every step change restarts the clock; kDone
// also stops the timer, so no tick runs after it.
void FormatDriver::advance(Step next) {
    step_ = next;
    sinceStep_.restart();
    if (next == Step::kDone) timer_->stop();
}

void FormatDriver::tick() {
    // The progress bar is sampled on every tick once the dialog is known, keeping the highest
    // value seen; dialog_ is a QPointer, so it reads null after the dialog is destroyed.
    if (dialog_) {
        if (auto* bar = dialog_->findChild<QProgressBar*>("progress"))
            report_.highestProgress = std::max(report_.highestProgress, bar->value());
    }
    if (sinceStep_.elapsed() > timeoutMs_) {
        giveUp();
        return;
    }
    // Checked before looking for a modal widget: once the dialog is gone there may be none, and
    // the early return below would then never reach kDone.
    if (step_ == Step::kWaitGone && (!dialog_ || !dialog_->isVisible())) {
        advance(Step::kDone);
        return;
    }
    QWidget* w = QApplication::activeModalWidget();
    if (!w) return;
    const QString name = w->objectName();
    switch (step_) {
    case Step::kWaitDialog:
        if (name == "formatDialog") {
            onDialog(w);
        } else if (name == "cannotFormat") {
            report_.sawRefusal = true;
            report_.refusalText = boxText(w);
            clickLater(boxButton(w, QMessageBox::Ok));
            advance(Step::kDone);
        }
        break;
    case Step::kWaitWarning:
        // Any other modal widget is left alone and the driver keeps waiting.
        if (name != "formatWarning") break;
        report_.sawWarning = true;
        report_.warningText = boxText(w);
        if (action_ == FormatAction::kDeclineWarning) {
            clickLater(boxButton(w, QMessageBox::Cancel));
            advance(Step::kCloseDialog);
        } else {
            clickLater(boxButton(w, QMessageBox::Ok));
            advance(Step::kWaitEnd);
        }
        break;
    case Step::kWaitEnd:
        // Close needs the dialog itself to be the active modal widget (no box above it), its Close
        // button enabled, and stopWhen true when it is set; without stopWhen it closes at the
        // first such tick.
        if (action_ == FormatAction::kCloseWhileFormatting && w == dialog_ && child(w, "closeButton")->isEnabled() &&
            (!stopWhen_ || stopWhen_())) {
            report_.closedWhileFormatting = true;
            clickLater(child(w, "closeButton"));
            advance(Step::kWaitGone);
        } else if (name == "formatComplete" || name == "formatFailed") {
            (name == "formatComplete" ? report_.completed : report_.failed) = true;
            if (report_.failed) report_.failureText = boxText(w);
            clickLater(boxButton(w, QMessageBox::Ok));
            advance(Step::kCloseDialog);
        }
        break;
    case Step::kCloseDialog:
        // Waits until the box has gone, the dialog is modal again and Close is enabled.
        if (w == dialog_ && child(w, "closeButton") && child(w, "closeButton")->isEnabled()) {
            clickLater(child(w, "closeButton"));
            advance(Step::kDone);
        }
        break;
    case Step::kWaitGone:
    case Step::kDone:
        break;
    }
}

void FormatDriver::onDialog(QWidget* dialog) {
    dialog_ = dialog;
    report_.sawDialog = true;
    report_.title = dialog->windowTitle();
    auto* quick = dialog->findChild<QCheckBox*>("quickFormat");
    report_.quickTickedAtOpen = quick && quick->isChecked();
    // kCompleteAsShown, kDeclineWarning and kCloseBeforeStart leave the quick box as it opened.
    if (quick && action_ == FormatAction::kCompleteFull) quick->setChecked(false);
    if (quick && (action_ == FormatAction::kCompleteQuick || action_ == FormatAction::kCloseWhileFormatting))
        quick->setChecked(true);
    if (auto* edit = dialog->findChild<QLineEdit*>("volumeLabel"); edit && !label_.isEmpty())
        edit->setText(label_);
    if (action_ == FormatAction::kCloseBeforeStart) {
        clickLater(child(dialog, "closeButton"));
        advance(Step::kDone);
        return;
    }
    clickLater(child(dialog, "startButton"));
    advance(Step::kWaitWarning);
}

// Something did not come: close every modal widget so the test ends and fails
// on its expectations instead of hanging.
void FormatDriver::giveUp() {
    // advance comes first so the timer stops; the loop then stops if closing did not change the
    // active modal widget, which would otherwise repeat forever.
    report_.timedOut = true;
    advance(Step::kDone);
    while (QWidget* w = QApplication::activeModalWidget()) {
        if (auto* d = qobject_cast<QDialog*>(w)) d->done(QDialog::Rejected);
        else w->close();
        if (QApplication::activeModalWidget() == w) break;
    }
}

}  // namespace kv::test
