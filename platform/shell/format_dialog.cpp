/*
 * Builds the format dialog's widgets, starts a FormatJob once the operator confirms, and turns the
 * job's progress and outcome into the bar, the status line, message boxes, and the values that
 * ending() and lastError() return. busy_ and stopping_ decide what Close does. When idle, it
 * closes the dialog. During a format, it asks the job to cancel, and the dialog closes only when
 * onFinished hears back. setBusy locks every input during a run but leaves Close enabled; reject
 * then disables it while stopping.
 */
#include "platform/shell/format_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QValidator>
#include <QVBoxLayout>

namespace kv::shell {

namespace {

// Keeps the label field to FAT's rules while the operator types: upper case,
// no characters that a FAT label may not hold.
class LabelValidator : public QValidator {
public:
    using QValidator::QValidator;
    // The text is upper-cased in place, so lower-case typing appears in upper case. Any text that
    // fatLabel rejects is Invalid, and Qt refuses the keystroke that would produce it.
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return fatLabel(input.toStdString()) ? Acceptable : Invalid;
    }
};

// Integer kilobytes from 16384 bytes up, so 16384 shows "16 kilobytes" and 8192 shows "8192
// bytes".
QString unitText(uint32_t bytes) {
    if (bytes >= 16384) return QString("%1 kilobytes").arg(bytes / 1024);
    return QString("%1 bytes").arg(bytes);
}

// exec runs a nested event loop and returns the standard button that closed the box.
int showBox(QWidget* parent, const char* name, QMessageBox::Icon icon, const QString& title,
            const QString& text, QMessageBox::StandardButtons buttons) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setObjectName(name);
    return box.exec();
}

}  // namespace

FormatDialog::FormatDialog(const FormatTarget& target, const std::string& driveName, bool quick,
                           QWidget* parent)
    : QDialog(parent), target_(target) {
    setObjectName("formatDialog");
    // The title, for example "Format NAME (E:)", is reused for the window and for every message
    // box.
    title_ = QString("Format %1 (%2:)").arg(QString::fromStdString(driveName)).arg(QChar(target.letter));
    setWindowTitle(title_);
    build(quick);
}

FormatDialog::~FormatDialog() = default;

void FormatDialog::build(bool quick) {
    auto* layout = new QVBoxLayout(this);
    auto field = [&](const char* caption, QWidget* w) {
        layout->addWidget(new QLabel(caption, this));
        layout->addWidget(w);
    };
    // The capacity and file-system boxes each hold a single entry; they only show what the format
    // will do.
    capacity_ = new QComboBox(this);
    capacity_->setObjectName("capacity");
    capacity_->addItem(QString::fromStdString(capacityText(target_.length)));
    field("Capacity:", capacity_);
    fileSystem_ = new QComboBox(this);
    fileSystem_->setObjectName("fileSystem");
    fileSystem_->addItem("FAT32");
    field("File system:", fileSystem_);
    unit_ = new QComboBox(this);
    unit_->setObjectName("allocationUnit");
    fillAllocationUnits();
    field("Allocation unit size:", unit_);
    label_ = new QLineEdit(this);
    label_->setObjectName("volumeLabel");
    label_->setMaxLength(11);
    label_->setValidator(new LabelValidator(label_));
    field("Volume label:", label_);

    auto* options = new QGroupBox("Format options", this);
    auto* optionsLayout = new QVBoxLayout(options);
    quick_ = new QCheckBox("Quick Format", options);
    quick_->setObjectName("quickFormat");
    quick_->setChecked(quick);
    optionsLayout->addWidget(quick_);
    layout->addWidget(options);

    progress_ = new QProgressBar(this);
    progress_->setObjectName("progress");
    progress_->setRange(0, 100);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    layout->addWidget(progress_);
    status_ = new QLabel(this);
    status_->setObjectName("status");
    status_->setWordWrap(true);
    layout->addWidget(status_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    start_ = new QPushButton("&Start", this);
    start_->setObjectName("startButton");
    close_ = new QPushButton("&Close", this);
    close_->setObjectName("closeButton");
    start_->setDefault(true);
    buttons->addWidget(start_);
    buttons->addWidget(close_);
    layout->addLayout(buttons);
    connect(start_, &QPushButton::clicked, this, [this] { onStart(); });
    connect(close_, &QPushButton::clicked, this, [this] { reject(); });
    setMinimumWidth(300);
}

// The default entry first; sizes that would give FAT32 too few or too many
// clusters on this volume are listed but cannot be chosen.
void FormatDialog::fillAllocationUnits() {
    // Data 0 marks the default entry, which chosenUnit resolves when the format starts.
    unit_->addItem("Default allocation size", QVariant::fromValue<uint>(0));
    // A QComboBox's default model is a QStandardItemModel, which lets single entries be disabled.
    auto* model = qobject_cast<QStandardItemModel*>(unit_->model());
    for (uint32_t bytes : allocationUnits()) {
        unit_->addItem(unitText(bytes), QVariant::fromValue<uint>(bytes));
        // A size is shown but cannot be picked when it is smaller than one sector or unitFits
        // rejects it for this target.
        if (bytes < target_.bytesPerSector || !unitFits(target_, bytes))
            model->item(unit_->count() - 1)->setEnabled(false);
    }
    unit_->setCurrentIndex(0);
}

uint32_t FormatDialog::chosenUnit() const {
    const uint32_t bytes = unit_->currentData().toUInt();
    if (bytes != 0) return bytes;
    // The default entry uses defaultUnit when it gives a size and otherwise one sector; with no
    // default and 512-byte sectors, the result is 512.
    return defaultUnit(target_).value_or(target_.bytesPerSector);
}

void FormatDialog::onStart() {
    // Ignores Start while a format runs, even though the button is also disabled then.
    if (busy_) return;
    const int answer = showBox(this, "formatWarning", QMessageBox::Warning, title_,
                               "WARNING: Formatting will erase ALL data on this disk.\n"
                               "To format the disk, click OK. To quit, click CANCEL.",
                               QMessageBox::Ok | QMessageBox::Cancel);
    if (answer != QMessageBox::Ok) return;
    FormatOptions options;
    options.unitBytes = chosenUnit();
    // A label that fatLabel rejects becomes an empty label rather than stopping the format.
    options.label = fatLabel(label_->text().toStdString()).value_or(std::string());
    options.full = !quick_->isChecked();
    status_->clear();
    setBusy(true);
    // A new job replaces the previous one, whose destructor sets its stop flag and joins its
    // worker first.
    job_ = std::make_unique<FormatJob>(target_, options);
    job_->start(
        [this](int percent) {
            // A negative percent means the progress is unknown; the range (0, 0) makes the bar a
            // busy indicator.
            if (percent < 0) {
                progress_->setRange(0, 0);
            } else {
                progress_->setRange(0, 100);
                progress_->setValue(percent);
            }
        },
        [this](const FormatOutcome& outcome) { onFinished(outcome); });
}

void FormatDialog::onFinished(const FormatOutcome& outcome) {
    setBusy(false);
    progress_->setRange(0, 100);
    // A stop was asked for, but the job may still have finished or failed before the stop took
    // effect, so the ending follows the outcome; a stopped job ends as kNothingDone.
    if (stopping_) {
        stopping_ = false;
        ending_ = outcome.ok ? Ending::kFormatted : outcome.cancelled ? Ending::kNothingDone : Ending::kFailed;
        lastError_ = outcome.error;
        QDialog::reject();
        return;
    }
    // After a success the dialog stays open. The bar shows 100 until the box is dismissed and then
    // returns to 0 for another run.
    if (outcome.ok) {
        ending_ = Ending::kFormatted;
        lastError_ = ERROR_SUCCESS;
        progress_->setValue(100);
        showBox(this, "formatComplete", QMessageBox::Information, title_, "Format Complete.",
                QMessageBox::Ok);
        progress_->setValue(0);
        return;
    }
    // The failure detail goes both to the status line, which stays visible, and to the box.
    ending_ = Ending::kFailed;
    lastError_ = outcome.error;
    progress_->setValue(0);
    const QString text = "The format did not complete.";
    status_->setText(text + " " + QString::fromStdString(outcome.detail));
    showBox(this, "formatFailed", QMessageBox::Critical, title_,
            text + "\n" + QString::fromStdString(outcome.detail), QMessageBox::Ok);
}

void FormatDialog::setBusy(bool busy) {
    busy_ = busy;
    for (QWidget* w : std::initializer_list<QWidget*>{capacity_, fileSystem_, unit_, label_, quick_, start_})
        w->setEnabled(!busy);
    // Close stays enabled in both states so that a running format can always be stopped.
    close_->setEnabled(true);
}

void FormatDialog::reject() {
    if (!busy_) {
        QDialog::reject();
        return;
    }
    // Further Close or Esc presses are ignored until the job reports back.
    if (stopping_) return;
    stopping_ = true;
    close_->setEnabled(false);
    status_->setText("Stopping the format...");
    // cancel returns at once; the dialog closes from onFinished when the job reports its outcome.
    job_->cancel();
}

}  // namespace kv::shell
