// Plays the operator of the next SHFormatDrive dialog: a timer watches for
// the dialog as the active modal widget and answers it as told. Create the
// driver, then call whatever ends up in SHFormatDrive; the driver keeps
// working inside the dialog's own modal loop.
//
//   kv::test::FormatDriver driver(kv::test::FormatAction::kCompleteQuick);
//   DWORD r = SHFormatDrive(owner, 4, SHFMT_ID_DEFAULT, SHFMT_OPT_FULL);
//   EXPECT_TRUE(driver.report().completed);
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QTimer;
class QWidget;

namespace kv::test {

enum class FormatAction {
    kCompleteFull,      // untick Quick Format, Start, OK the warning, OK "Format Complete.", Close
    kCompleteQuick,     // tick Quick Format, then as above
    kCompleteAsShown,   // leave the quick box as the caller set it, then as above
    kDeclineWarning,    // Start, Cancel the warning, Close
    kCloseBeforeStart,  // Close at once
    kCloseWhileFormatting,  // tick Quick Format, Start, OK the warning, Close once the
                            // format runs and stopWhen() says so
};

struct FormatReport {
    bool sawDialog = false;
    QString title;                // the dialog's window title
    bool quickTickedAtOpen = false;
    bool sawWarning = false;
    QString warningText;
    bool closedWhileFormatting = false;  // Close was clicked while the format ran
    bool completed = false;       // "Format Complete." was shown
    bool failed = false;          // the failure box was shown
    QString failureText;
    bool sawRefusal = false;      // the "cannot format" box came instead of the dialog
    QString refusalText;
    int highestProgress = 0;      // the progress bar's highest value seen
    bool timedOut = false;        // nothing to do for too long: every modal widget was closed
};

class FormatDriver {
public:
    explicit FormatDriver(FormatAction action, const QString& label = {}, int timeoutMs = 120000);
    ~FormatDriver();
    FormatDriver(const FormatDriver&) = delete;
    FormatDriver& operator=(const FormatDriver&) = delete;

    const FormatReport& report() const { return report_; }

    // For kCloseWhileFormatting: Close waits until `ready` says true.
    void stopWhen(std::function<bool()> ready) { stopWhen_ = std::move(ready); }

private:
    enum class Step { kWaitDialog, kWaitWarning, kWaitEnd, kCloseDialog, kWaitGone, kDone };
    void tick();
    void onDialog(QWidget* dialog);
    void advance(Step next);
    void giveUp();

    FormatAction action_;
    QString label_;
    int timeoutMs_;
    QElapsedTimer sinceStep_;
    Step step_ = Step::kWaitDialog;
    QPointer<QWidget> dialog_;
    std::unique_ptr<QTimer> timer_;
    std::function<bool()> stopWhen_;
    FormatReport report_;
};

}  // namespace kv::test
