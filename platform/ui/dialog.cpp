// CDialog: modal run of a dialog template.
#include "platform/ui/dialog.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QScreen>

#include "platform/machine/command.h"
#include "platform/ui/app.h"
#include "platform/ui/dialog_widget.h"

namespace kv::ui {
// Holds the nested event loop that DoModal keeps on its own stack frame. EndDialog reaches it
// through m_loop to stop it.
struct ModalLoop {
    QEventLoop loop;
};
}  // namespace kv::ui

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

namespace {

// Centres the window in the available area of its screen, or of the primary screen when it has
// none. With no screen at all it stays where it is. Each dimension uses the larger of frame and
// widget size: for an area of 1920x1040 at the origin and a size of 400x300, the centre is
// (959,519) and the window moves to (759,369).
void CentreOnScreen(QWidget* widget)
{
    QScreen* screen = widget->screen() ? widget->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    QRect area = screen->availableGeometry();
    QSize size = widget->frameGeometry().size().expandedTo(widget->size());
    widget->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

// Gives focus to the first descendant, in findChildren order, that has WS_TABSTOP in its stored
// kvStyle and is enabled and visible within the dialog. If none qualifies, focus is left
// unchanged.
void FocusFirstTabStop(QWidget* dialog)
{
    for (QWidget* child : dialog->findChildren<QWidget*>()) {
        // Widgets with neither a control id nor a kvControlId property are not template controls,
        // so they are skipped.
        if (kv::ui::ControlId(child) == 0 && !child->property("kvControlId").isValid()) continue;
        bool tabStop = child->property("kvStyle").toUInt() & WS_TABSTOP;
        if (tabStop && child->isEnabled() && child->isVisibleTo(dialog)) {
            child->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

}  // namespace

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_nIDHelp(templateId), m_pParentWnd(parent), m_nIDTemplate(templateId)
{
}

// When the window still exists, this object is unlinked from the widget before the widget is
// deleted.
CDialog::~CDialog()
{
    if (QWidget* widget = kv::ui::WidgetFromHwnd(m_hWnd)) {
        kv::ui::DetachPermanent(this);
        delete widget;
    }
}

// The parent given, else the main window. Null when that is this dialog itself or has no window,
// so the dialog then runs without an owner.
CWnd* CDialog::ModalOwner()
{
    CWnd* owner = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    if (owner == this || owner == nullptr || owner->m_hWnd == nullptr) return nullptr;
    return owner;
}

INT_PTR CDialog::DoModal()
{
    const kv::res::DialogTemplate* tpl = kv::res::FindDialog(static_cast<int>(m_nIDTemplate));
    // Returns -1 before anything is built when the template is missing, when there is no
    // application, or when this dialog already has a window.
    if (tpl == nullptr || qApp == nullptr || m_hWnd != nullptr) return -1;
    CWnd* owner = ModalOwner();
    QPointer<QWidget> ownerWidget(owner ? kv::ui::WidgetFromHwnd(owner->m_hWnd)->window() : nullptr);
    QPointer<kv::ui::DialogWidget> widget(kv::ui::BuildDialog(*tpl, ownerWidget));
    if (widget == nullptr) return -1;
    widget->setWindowModality(Qt::ApplicationModal);
    // Links this object to the widget; DetachPermanent undoes the link before every deletion.
    kv::ui::AttachPermanent(this, widget);

    QPointer<QWidget> ownerFocus(ownerWidget ? ownerWidget->focusWidget() : nullptr);
    // The owner is disabled only when it was enabled, and ownerDisabled records that. Only that
    // case is undone afterwards, together with restoring the remembered focus.
    bool ownerDisabled = ownerWidget && ownerWidget->isEnabled();
    if (ownerDisabled) ownerWidget->setEnabled(false);

    kv::ui::ModalLoop modal;
    m_loop = &modal;
    m_bEnded = false;
    m_nModalResult = -1;
    BOOL focusFirst = TRUE;
    // An exception from OnInitDialog is reported and ends the dialog with -1, so the window is
    // never shown.
    try {
        kv::machine::CommandScope command;
        focusFirst = OnInitDialog();
    } catch (CException* e) {
        e->ReportError(MB_ICONEXCLAMATION);
        e->Delete();
        EndDialog(-1);
    }
    // When EndDialog ran inside OnInitDialog, showing and the loop are skipped. The QPointer
    // guards against the widget having been deleted meanwhile.
    if (!m_bEnded && widget) {
        CentreOnScreen(widget);
        widget->show();
        widget->activateWindow();
        if (focusFirst) FocusFirstTabStop(widget);
        modal.loop.exec();
    }
    // Once the loop is gone, a later EndDialog only records its result.
    m_loop = nullptr;

    if (widget) {
        widget->hide();
        kv::ui::DetachPermanent(this);
        delete widget.data();
    }
    // Clearing m_hWnd lets DoModal run again on the same object.
    m_hWnd = nullptr;
    if (ownerDisabled && ownerWidget) {
        ownerWidget->setEnabled(true);
        ownerWidget->activateWindow();
        if (ownerFocus) ownerFocus->setFocus();
    }
    CWinApp* app = AfxGetApp();
    // A dialog that was made the main window is unset, so the application no longer points at it.
    if (app && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
    return m_nModalResult;
}

// Inside the loop this exits it. Before the loop starts, as during OnInitDialog, DoModal sees
// m_bEnded instead.
void CDialog::EndDialog(int result)
{
    m_nModalResult = result;
    m_bEnded = true;
    if (m_loop) m_loop->loop.exit(0);
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // When data exchange fails, the dialog stays open.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo)
{
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    // Commands no window handles go on to the application.
    if (nCode != 0 || nID >= 0xF000) return FALSE;
    CWinApp* app = AfxGetApp();
    return app ? app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo) : FALSE;
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Closing becomes a click of the Cancel control, so OnCancel or its override decides. A
    // disabled Cancel control makes closing do nothing. Without a Cancel control, IDCANCEL is
    // still sent, with a null control.
    if (message == WM_CLOSE) {
        QWidget* cancel = kv::ui::FindControl(kv::ui::WidgetFromHwnd(m_hWnd), IDCANCEL);
        if (cancel && !cancel->isEnabled()) return 0;
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        return 0;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}

void CDialog::MapDialogRect(LPRECT rect) const
{
    kv::ui::DialogWidget* dialog = kv::ui::AsDialogWidget(m_hWnd);
    // Does nothing without a rectangle or when the window is not a dialog widget.
    if (rect == nullptr || dialog == nullptr) return;
    // Each edge on its own, as the window system maps a rectangle.
    QRect topLeft = kv::ui::MapDialogUnits(dialog->baseUnits(), rect->left, rect->top, rect->right, rect->bottom);
    *rect = RECT{topLeft.x(), topLeft.y(), topLeft.width(), topLeft.height()};
}
