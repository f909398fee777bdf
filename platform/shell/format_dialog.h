// The format dialog itself: capacity, file system, allocation unit, volume
// label, quick-format box, progress, Start and Close. It stays open after a
// format until the operator closes it; result() tells how it ended.
#pragma once

#include <QDialog>

#include <memory>

#include "platform/shell/format_job.h"
#include "platform/shell/format_plan.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace kv::shell {

class FormatDialog : public QDialog {
public:
    enum class Ending { kNothingDone, kFormatted, kFailed };

    FormatDialog(const FormatTarget& target, const std::string& driveName, bool quick,
                 QWidget* parent);
    ~FormatDialog() override;

    // What the last format attempt did (kNothingDone: none completed or
    // failed, or the last one was stopped).
    Ending ending() const { return ending_; }
    DWORD lastError() const { return lastError_; }

    // Close, Esc and the close box. While a format runs they stop it (its
    // child ended and waited for) and close the dialog once it has stopped.
    void reject() override;

private:
    void build(bool quick);
    void fillAllocationUnits();
    void onStart();
    void onFinished(const FormatOutcome& outcome);
    void setBusy(bool busy);
    uint32_t chosenUnit() const;

    FormatTarget target_;
    QString title_;
    QComboBox* capacity_ = nullptr;
    QComboBox* fileSystem_ = nullptr;
    QComboBox* unit_ = nullptr;
    QLineEdit* label_ = nullptr;
    QCheckBox* quick_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* close_ = nullptr;
    std::unique_ptr<FormatJob> job_;
    bool busy_ = false;
    bool stopping_ = false;
    Ending ending_ = Ending::kNothingDone;
    DWORD lastError_ = ERROR_SUCCESS;
};

}  // namespace kv::shell
