/*
 * Implements SHFormatDrive over the machine's volume list. The drive index becomes a letter, then
 * the volume and its disk's sector size are looked up. planTarget either refuses, which shows a
 * warning box and returns SHFMT_NOFORMAT, or yields a target for a FormatDialog. The dialog runs
 * application-modal, centred over the owner's window, while OwnerDisabled keeps the owner disabled
 * for the length of exec; the dialog's ending then becomes the result and the last error.
 */
#include "platform/shell/shell.h"

#include <QApplication>
#include <QDialog>
#include <QWindow>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "platform/machine/machine.h"
#include "platform/shell/format_dialog.h"
#include "platform/shell/format_plan.h"
#include "platform/ui/qt_bridge.h"

namespace {

using kv::shell::Refusal;

const char* refusalReason(Refusal why) {
    switch (why) {
    case Refusal::kSystemDrive: return "It is the system drive.";
    case Refusal::kReadOnly: return "The disk is write-protected.";
    case Refusal::kCdRom: return "It is a CD-ROM drive.";
    case Refusal::kNoMedium: return "There is no disk in the drive.";
    case Refusal::kNoDevice: return "It is a folder, not a disk.";
    case Refusal::kNotOpenable: return "The drive cannot be opened.";
    case Refusal::kTooSmall: return "The volume is too small for the FAT32 file system.";
    case Refusal::kTooLarge: return "The volume is too large for the FAT32 file system.";
    case Refusal::kNone: break;
    }
    // kNone is never shown, so it gets an empty reason.
    return "";
}

DWORD refusalError(Refusal why) {
    switch (why) {
    case Refusal::kSystemDrive: return ERROR_ACCESS_DENIED;
    case Refusal::kReadOnly:
    case Refusal::kCdRom: return ERROR_WRITE_PROTECT;
    case Refusal::kNoMedium: return ERROR_NOT_READY;
    case Refusal::kNotOpenable: return ERROR_ACCESS_DENIED;
    // kNoDevice, kTooSmall and kTooLarge all land here as ERROR_NOT_SUPPORTED.
    default: return ERROR_NOT_SUPPORTED;
    }
}

std::string driveName(const kv::machine::Volume& volume) {
    return volume.driveType == kv::machine::kRemovable ? "Removable Disk" : "Local Disk";
}

void showRefusal(QWidget* owner, char letter, Refusal why) {
    QMessageBox box(QMessageBox::Warning, QString("Format (%1:)").arg(QChar(letter)),
                    QString("Drive %1: cannot be formatted.\n%2").arg(QChar(letter)).arg(refusalReason(why)),
                    QMessageBox::Ok, owner);
    box.setObjectName("cannotFormat");
    box.exec();
}

// Centred over the owner's window and kept above it, as an owned window is.
void placeOver(QDialog* dialog, QWidget* owner) {
    if (!owner) return;
    QWidget* top = owner->window();
    dialog->adjustSize();
    dialog->move(top->frameGeometry().center() - dialog->rect().center());
    // winId creates the native window, so windowHandle is not null when the transient parent is
    // set; without that the dialog would not be kept above the owner.
    dialog->winId();
    if (dialog->windowHandle() && top->windowHandle())
        dialog->windowHandle()->setTransientParent(top->windowHandle());
}

// Windows disables the owner while its modal dialog runs.
class OwnerDisabled {
public:
    explicit OwnerDisabled(QWidget* owner) : owner_(owner) {
        // An owner that is already disabled is left alone and forgotten, so the destructor never
        // enables a window it did not disable.
        if (owner_ && owner_->isEnabled()) owner_->setEnabled(false);
        else owner_ = nullptr;
    }
    ~OwnerDisabled() {
        // QPointer turns null if the owner is deleted while the dialog runs, so a destroyed widget
        // is skipped.
        if (owner_) owner_->setEnabled(true);
    }
    OwnerDisabled(const OwnerDisabled&) = delete;
    OwnerDisabled& operator=(const OwnerDisabled&) = delete;

private:
    QPointer<QWidget> owner_;
};

}  // namespace

DWORD SHFormatDrive(HWND owner, UINT drive, UINT /*fmtID*/, UINT options) {
    // Indexes 0..25 are A: to Z:; 26 and above, (UINT)-1 included, are rejected.
    if (drive > 25) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SHFMT_ERROR;
    }
    const char letter = static_cast<char>('A' + drive);
    kv::machine::Volume volume;
    if (!kv::machine::findVolume(letter, &volume)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return SHFMT_ERROR;
    }
    // This is checked after the volume lookup, so an unknown letter reports ERROR_PATH_NOT_FOUND
    // even without an application object.
    if (!qApp) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return SHFMT_ERROR;
    }
    kv::machine::Disk disk;
    const uint32_t bytesPerSector =
        kv::machine::findDisk(volume.deviceNumber, &disk) ? disk.bytesPerSector : 512;
    kv::shell::FormatTarget target;
    const Refusal why = kv::shell::planTarget(volume, bytesPerSector, &target);
    QWidget* parent = kv::ui::WidgetFromHwnd(owner);
    if (why != Refusal::kNone) {
        showRefusal(parent, letter, why);
        SetLastError(refusalError(why));
        return SHFMT_NOFORMAT;
    }
    // Not a child of the owner: disabling the owner would disable it too.
    kv::shell::FormatDialog dialog(target, driveName(volume), (options & SHFMT_OPT_FULL) != 0, nullptr);
    dialog.setWindowModality(Qt::ApplicationModal);
    placeOver(&dialog, parent);
    {
        // The inner scope enables the owner again as soon as exec returns, before the result is
        // read.
        OwnerDisabled disabled(parent);
        dialog.exec();
    }
    switch (dialog.ending()) {
    case kv::shell::FormatDialog::Ending::kFormatted:
        SetLastError(ERROR_SUCCESS);
        return 0;
    case kv::shell::FormatDialog::Ending::kFailed:
        SetLastError(dialog.lastError());
        return SHFMT_ERROR;
    case kv::shell::FormatDialog::Ending::kNothingDone:
        break;
    }
    // Closing without a format also clears the last error.
    SetLastError(ERROR_SUCCESS);
    return SHFMT_CANCEL;
}
