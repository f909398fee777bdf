// The class library's seam to Qt, for the platform's own code and tests
// (never for the program): handle conversion, window registry, pictures,
// message boxes and the last icon drawn by CDC::DrawIcon.
#pragma once

#include <string>

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QString>

#include "platform/ui/afx.h"
#include "platform/ui/resource_records.h"

struct HICON__ {
    QPixmap pixmap;
    int id = 0;
};

struct HDC__ {
    QPainter painter;
    QImage scratch;  // the surface when painting outside a paint event
};

class QWidget;

namespace kv::ui {

// HWND is the window's QWidget*; the shell's dialogs rely on this.
inline QWidget* WidgetFromHwnd(HWND hwnd) { return reinterpret_cast<QWidget*>(hwnd); }
inline HWND HwndFromWidget(QWidget* widget) { return reinterpret_cast<HWND>(widget); }

QString ToQt(const char* text);
std::string FromQt(const QString& text);

// The application name that captions message boxes.
QString AppName();
// Fonts for templates whose faces are missing here; idempotent.
void PrepareFonts();
// Names the application after `exePath` (file name without extension) and
// prepares fonts. Needs a QApplication.
void PrepareApplication(const char* exePath);
// InitInstance; FALSE: ExitInstance. Returns the exit code.
int RunApplication(CWinApp* app);

// The registry of window objects by widget.
CWnd* PermanentFor(QWidget* widget);
bool AttachPermanent(CWnd* wnd, QWidget* widget);
void DetachPermanent(CWnd* wnd);

// Sends a message to the window object of `widget`, if it has one.
LRESULT SendToWindow(QWidget* widget, UINT message, WPARAM wParam, LPARAM lParam);

// The control's ID as the template gave it, or 0.
int ControlId(QWidget* widget);
// The control `id` of the dialog window `dialog`, or nullptr.
QWidget* FindControl(QWidget* dialog, int id);

// Resources as pictures; nullptr/null pixmap when missing.
HICON LoadIconResource(int id);
QPixmap BitmapPixmap(int id);

// A modal message box of the class library (MB_* type), parent may be null.
int ShowMessageBox(QWidget* parent, const char* text, const char* caption, UINT type);

// Text that Windows shows for a label: "&x" marks an access key.
QString MnemonicText(const char* text);

// The last call of CDC::DrawIcon, so tests can see where an icon went.
struct DrawnIcon {
    int x = 0;
    int y = 0;
    HICON icon = nullptr;
    int calls = 0;
};
DrawnIcon LastDrawnIcon();
void ResetDrawnIcon();
void RecordDrawnIcon(int x, int y, HICON icon);

// The widget whose paint event is running, so CPaintDC paints on it.
QWidget* PaintingWidget();
void SetPaintingWidget(QWidget* widget);

}  // namespace kv::ui
