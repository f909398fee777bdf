/*
 * Adapts device contexts and system metrics to Qt. CPaintDC paints straight onto the window's
 * widget when that widget is being painted right now. Otherwise it draws into a transparent
 * scratch image that is discarded afterwards.
 */
#include "platform/ui/gdi.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "platform/ui/dialog_widget.h"

BOOL CDC::DrawIcon(int x, int y, HICON icon)
{
    if (m_hDC == nullptr || icon == nullptr) return FALSE;
    // The icon is recorded even when the painter is inactive.
    kv::ui::RecordDrawnIcon(x, y, icon);
    if (m_hDC->painter.isActive()) m_hDC->painter.drawPixmap(x, y, icon->pixmap);
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr)
{
    QWidget* target = kv::ui::WidgetFromHwnd(m_hWnd);
    if (auto* dialog = kv::ui::AsDialogWidget(m_hWnd)) target = dialog->client();
    m_hDC = new HDC__;
    // Painting on a widget is only possible during its paint event. For a dialog, the target is
    // its client widget.
    if (target != nullptr && target == kv::ui::PaintingWidget()) {
        m_hDC->painter.begin(target);
        return;
    }
    // Outside the window's paint event the drawing goes to a scratch surface.
    QSize size = target ? target->size() : QSize(1, 1);
    // Sizes are raised to at least 1×1, so the image is never null.
    m_hDC->scratch = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    m_hDC->scratch.fill(Qt::transparent);
    m_hDC->painter.begin(&m_hDC->scratch);
}

CPaintDC::~CPaintDC()
{
    // The painter must end before the HDC that holds it and its scratch image is freed.
    if (m_hDC->painter.isActive()) m_hDC->painter.end();
    delete m_hDC;
    m_hDC = nullptr;
}

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
        QScreen* screen = QGuiApplication::primaryScreen();
        // Without a screen, the size is reported as 0.
        if (screen == nullptr) return 0;
        return index == SM_CXSCREEN ? screen->size().width() : screen->size().height();
    }
    default: return 0;
    }
}
