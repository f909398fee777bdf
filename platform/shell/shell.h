// The shell's format dialog: SHFormatDrive.
//
// SHFormatDrive shows a modal format dialog over `owner` (which is disabled
// meanwhile) for the volume of drive index `drive` (0 = A:) and formats it
// as FAT32 when the operator presses Start and confirms the warning. The
// dialog stays open after a completed format until the operator closes it.
// With SHFMT_OPT_FULL in `options` the dialog opens with Quick Format
// ticked, as the platform documents that option; without it a full format
// (every sector zeroed) is preselected.
//
// Results:
//   SHFMT_ERROR     no volume at that index (also 32 and (UINT)-1), or the
//                   format was started and failed (the dialog says so too)
//   SHFMT_CANCEL    closed without a completed format, also when Close
//                   stopped a format that was running (mkfs.fat is ended)
//   SHFMT_NOFORMAT  the drive cannot be formatted: the system drive, a
//                   read-only or CD-ROM drive, a folder drive, a volume too
//                   small for FAT32; a message box says so, no dialog opens
//   0               a format completed, then the dialog was closed
// GetLastError reports the cause after SHFMT_ERROR and SHFMT_NOFORMAT.
// The results are DWORD values (-1, -2, -3 as DWORD): keep the result in a
// DWORD to compare it with them without sign warnings.
//
// Object names of the dialog's widgets, for whoever drives it as an operator:
//   dialog          "formatDialog" (QDialog)
//   capacity        "capacity"        read-only QComboBox
//   file system     "fileSystem"      QComboBox, "FAT32"
//   allocation unit "allocationUnit"  QComboBox, item 0 is the default
//   volume label    "volumeLabel"     QLineEdit, 11 characters at most
//   quick format    "quickFormat"     QCheckBox
//   progress        "progress"        QProgressBar
//   status line     "status"          QLabel (the failure text appears here)
//   buttons         "startButton", "closeButton" (QPushButton)
// Message boxes it opens (QMessageBox): "formatWarning" (OK/Cancel),
// "formatComplete" (OK), "formatFailed" (OK), "cannotFormat" (OK).
#pragma once

#include "platform/win/types.h"

#define SHFMT_ID_DEFAULT 0xFFFF
#define SHFMT_OPT_FULL 0x0001

#define SHFMT_ERROR 0xFFFFFFFFu
#define SHFMT_CANCEL 0xFFFFFFFEu
#define SHFMT_NOFORMAT 0xFFFFFFFDu

DWORD SHFormatDrive(HWND owner, UINT drive, UINT fmtID, UINT options);
