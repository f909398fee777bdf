// CWnd: dispatch through the message maps and the default handling.
#include "platform/ui/wnd.h"

#include <new>

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include "platform/machine/command.h"
#include "platform/ui/dialog_widget.h"
#include "platform/ui/wnd_text.h"

// The run-time record of CWnd names CCmdTarget as its base, so IsKindOf walks on to it.
IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

namespace {

QWidget* W(HWND hwnd)
{
    return kv::ui::WidgetFromHwnd(hwnd);
}

// Turns the stored AFX_PMSG back into the handler's real type by the entry's signature kind,
// undoing AfxHandlerCast, and returns the handler's result as an LRESULT; void handlers give 0,
// and an unknown kind calls nothing and gives 0.
LRESULT CallHandler(CWnd* wnd, const AFX_MSGMAP_ENTRY* e, WPARAM wParam, LPARAM lParam)
{
    kv::machine::CommandScope command;
    switch (e->nSig) {
    case AfxSig_vv:
        (wnd->*(e->pfn))();
        return 0;
    case AfxSig_vwl:
        (wnd->*std::bit_cast<void (CWnd::*)(UINT, LPARAM)>(e->pfn))(static_cast<UINT>(wParam), lParam);
        return 0;
    case AfxSig_hv:
        // The cursor handle travels as the LRESULT's bits; OnQueryDragIcon casts it back the same
        // way.
        return reinterpret_cast<LRESULT>((wnd->*std::bit_cast<HCURSOR (CWnd::*)()>(e->pfn))());
    case AfxSig_bv:
        return (wnd->*std::bit_cast<BOOL (CWnd::*)()>(e->pfn))();
    case AfxSig_lwl:
        return (wnd->*std::bit_cast<LRESULT (CWnd::*)(WPARAM, LPARAM)>(e->pfn))(wParam, lParam);
    default:
        return 0;
    }
}

}  // namespace

CWnd::~CWnd()
{
    // Detaches only while still attached; if the widget was destroyed first, the registry already
    // cleared m_hWnd.
    if (m_hWnd) kv::ui::DetachPermanent(this);
}

BOOL CWnd::SubclassWindow(HWND hwnd)
{
    // Fails if this object already has a window, if hwnd is null, or if the widget already has a
    // permanent object.
    if (m_hWnd != nullptr || hwnd == nullptr) return FALSE;
    return kv::ui::AttachPermanent(this, W(hwnd));
}

HWND CWnd::UnsubclassWindow()
{
    // The handle is returned even though this object no longer holds it, so the caller can attach
    // it elsewhere.
    HWND hwnd = m_hWnd;
    if (hwnd) kv::ui::DetachPermanent(this);
    return hwnd;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A detached object answers 0 without any dispatch.
    if (m_hWnd == nullptr) return 0;
    // A CException thrown by a handler is reported and deleted, and bad_alloc is reported as a
    // memory exception; both give 0. Other exception types pass on to the caller.
    try {
        return WindowProc(message, wParam, lParam);
    } catch (CException* e) {
        e->ReportError(MB_ICONEXCLAMATION);
        e->Delete();
    } catch (const std::bad_alloc&) {
        CMemoryException e;
        e.ReportError(MB_ICONEXCLAMATION);
    }
    return 0;
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_hWnd == nullptr || qApp == nullptr) return FALSE;
    // QPointer goes null if the widget is destroyed before the queued call runs; the message is
    // then dropped.
    QPointer<QWidget> target(W(m_hWnd));
    QMetaObject::invokeMethod(
        qApp,
        [target, message, wParam, lParam] {
            if (!target) return;
            // The object is looked up at delivery time, so a permanent object attached after
            // posting receives the message; otherwise a temporary wrapper may be made.
            if (CWnd* wnd = CWnd::FromHandle(kv::ui::HwndFromWidget(target))) wnd->SendMessage(message, wParam, lParam);
        },
        Qt::QueuedConnection);
    return TRUE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The message being handled is saved and restored on every exit, exceptions included, so after
    // a nested SendMessage from inside a handler, Default() still replays the outer message.
    struct Restore {
        CWnd* wnd;
        CurrentMessage saved;
        ~Restore() { wnd->m_current = saved; }
    } restore{this, m_current};
    m_current = CurrentMessage{message, wParam, lParam};
    LRESULT result = 0;
    // DefWindowProc runs only when OnWndMsg found no handler.
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // Commands are routed by ID through OnCommand and OnCmdMsg rather than the message lookup
    // below; a handled command returns 1, an unhandled one falls to DefWindowProc, which gives 0.
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam)) return FALSE;
        *result = 1;
        return TRUE;
    }
    // Looks up code 0 and ID 0, so only entries keyed by message alone (ON_WM_* and ON_MESSAGE)
    // match here.
    const AFX_MSGMAP_ENTRY* e = AfxFindMessageEntry(GetMessageMap(), message, 0, 0);
    if (e == nullptr) return FALSE;
    *result = CallHandler(this, e, wParam, lParam);
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM)
{
    // wParam MAKEWPARAM(IDOK, BN_CLICKED) gives ID 1 and code 0; lParam is not used.
    return OnCmdMsg(LOWORD(wParam), HIWORD(wParam), nullptr, nullptr);
}

LRESULT CWnd::Default()
{
    // Replays the message WindowProc is handling right now, with its original parameters.
    return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    QWidget* widget = W(m_hWnd);
    if (widget == nullptr) return 0;
    switch (message) {
    case WM_SYSCOMMAND:
        // The low four bits are masked off, so 0xF061 is handled as SC_CLOSE, which sends WM_CLOSE
        // back through this object's message map.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE: return SendMessage(WM_CLOSE);
        case SC_MINIMIZE: widget->window()->showMinimized(); return 0;
        case SC_RESTORE: widget->window()->showNormal(); return 0;
        default: return 0;  // moving and sizing belong to the window manager
        }
    case WM_SETTEXT:
        // lParam carries a char pointer to the new text; wParam is ignored.
        kv::ui::SetWidgetText(widget, reinterpret_cast<const char*>(lParam));
        return TRUE;
    case WM_GETTEXT:
        // wParam is the buffer's size and lParam the buffer.
        return kv::ui::CopyWidgetText(widget, reinterpret_cast<char*>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(kv::ui::WidgetText(widget).size());
    case WM_SETICON:
        // Returns the icon that was set before.
        return reinterpret_cast<LRESULT>(kv::ui::SwapWindowIcon(widget, wParam == ICON_BIG,
                                                                reinterpret_cast<HICON>(lParam)));
    case WM_GETICON:
        return reinterpret_cast<LRESULT>(kv::ui::WindowIcon(widget, wParam == ICON_BIG));
    case BM_GETCHECK:
        return kv::ui::ButtonCheck(widget);
    case BM_SETCHECK:
        kv::ui::SetButtonCheck(widget, static_cast<int>(wParam));
        return 0;
    default:
        return 0;
    }
}

void CWnd::OnSysCommand(UINT, LPARAM)
{
    Default();
}

void CWnd::OnPaint()
{
    Default();
}

HCURSOR CWnd::OnQueryDragIcon()
{
    // DefWindowProc gives 0 for WM_QUERYDRAGICON, so without an override there is no drag icon.
    return reinterpret_cast<HCURSOR>(Default());
}

CWnd* CWnd::GetDlgItem(int id) const
{
    // A missing control gives a null handle, and FromHandle returns nullptr for it.
    return FromHandle(kv::ui::HwndFromWidget(kv::ui::FindControl(W(m_hWnd), id)));
}

int CWnd::GetDlgCtrlID() const
{
    return kv::ui::ControlId(W(m_hWnd));
}

CWnd* CWnd::GetParent() const
{
    QWidget* widget = W(m_hWnd);
    if (widget == nullptr) return nullptr;
    // For a top-level window the parent is its parent widget's window; for a control it is the
    // window containing it, so a control in a dialog reports the dialog.
    QWidget* parent = widget->isWindow() ? widget->parentWidget() : widget->window();
    return parent ? FromHandle(kv::ui::HwndFromWidget(parent->window())) : nullptr;
}

void CWnd::SetWindowText(LPCTSTR text)
{
    if (QWidget* widget = W(m_hWnd)) kv::ui::SetWidgetText(widget, text);
}

int CWnd::GetWindowText(LPTSTR buffer, int maxCount) const
{
    return kv::ui::CopyWidgetText(W(m_hWnd), buffer, maxCount);
}

void CWnd::GetWindowText(CString& text) const
{
    // With no window the text becomes empty.
    text = W(m_hWnd) ? kv::ui::WidgetText(W(m_hWnd)).c_str() : "";
}

int CWnd::GetWindowTextLength() const
{
    return W(m_hWnd) ? static_cast<int>(kv::ui::WidgetText(W(m_hWnd)).size()) : 0;
}

void CWnd::SetDlgItemText(int id, LPCTSTR text)
{
    if (CWnd* item = GetDlgItem(id)) item->SetWindowText(text);
}

int CWnd::GetDlgItemText(int id, CString& text) const
{
    // Emptied first, so a missing control leaves an empty string and returns 0.
    text.Empty();
    if (CWnd* item = GetDlgItem(id)) item->GetWindowText(text);
    return text.GetLength();
}

int CWnd::GetDlgItemText(int id, LPTSTR buffer, int maxCount) const
{
    CWnd* item = GetDlgItem(id);
    if (item == nullptr) {
        // Even on failure, a usable buffer receives an empty string.
        if (buffer && maxCount > 0) *buffer = '\0';
        return 0;
    }
    return item->GetWindowText(buffer, maxCount);
}

void CWnd::CheckDlgButton(int id, UINT check)
{
    // Goes through SendMessage, so the control's own message map may handle BM_SETCHECK before
    // DefWindowProc does.
    if (CWnd* item = GetDlgItem(id)) item->SendMessage(BM_SETCHECK, check, 0);
}

UINT CWnd::IsDlgButtonChecked(int id) const
{
    CWnd* item = GetDlgItem(id);
    return item ? static_cast<UINT>(item->SendMessage(BM_GETCHECK, 0, 0)) : 0;
}

BOOL CWnd::EnableWindow(BOOL enable)
{
    QWidget* widget = W(m_hWnd);
    if (widget == nullptr) return FALSE;
    // The result is the earlier state: TRUE if the window was disabled before the call.
    BOOL wasDisabled = !widget->isEnabled();
    widget->setEnabled(enable != FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const
{
    return W(m_hWnd) && W(m_hWnd)->isEnabled();
}

BOOL CWnd::IsWindowVisible() const
{
    return W(m_hWnd) && W(m_hWnd)->isVisible();
}

BOOL CWnd::ShowWindow(int cmdShow)
{
    QWidget* widget = W(m_hWnd);
    if (widget == nullptr) return FALSE;
    // Returns the earlier visibility; any command not listed, such as SW_SHOWNORMAL or SW_SHOW,
    // just shows the widget.
    BOOL wasVisible = widget->isVisible();
    switch (cmdShow) {
    case SW_HIDE: widget->hide(); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE: widget->showMinimized(); break;
    case SW_RESTORE: widget->showNormal(); break;
    default: widget->show(); break;
    }
    return wasVisible;
}

BOOL CWnd::IsIconic() const
{
    QWidget* widget = W(m_hWnd);
    return widget && widget->isWindow() && widget->isMinimized();
}

CWnd* CWnd::SetFocus()
{
    // The old focus is read before it moves, so it can be returned.
    CWnd* previous = GetFocus();
    if (QWidget* widget = W(m_hWnd)) widget->setFocus(Qt::OtherFocusReason);
    return previous;
}

CWnd* CWnd::GetFocus()
{
    QWidget* focus = QApplication::focusWidget();
    // The edit field of a combo box belongs to the combo box.
    if (focus && focus->parentWidget() && kv::ui::ControlId(focus) == 0 && kv::ui::ControlId(focus->parentWidget()))
        focus = focus->parentWidget();
    return focus ? FromHandle(kv::ui::HwndFromWidget(focus)) : nullptr;
}

void CWnd::GetClientRect(LPRECT rect) const
{
    if (rect == nullptr) return;
    QWidget* widget = W(m_hWnd);
    // For a dialog widget the size is that of its client() widget rather than the whole dialog.
    if (auto* dialog = dynamic_cast<kv::ui::DialogWidget*>(widget)) widget = dialog->client();
    QSize size = widget ? widget->size() : QSize(0, 0);
    *rect = RECT{0, 0, size.width(), size.height()};
}

void CWnd::GetWindowRect(LPRECT rect) const
{
    if (rect == nullptr) return;
    QWidget* widget = W(m_hWnd);
    if (widget == nullptr) {
        *rect = RECT{0, 0, 0, 0};
        return;
    }
    // A top-level window gives its frame including decorations; a control gives its screen
    // position and size. Right is left plus width: left 10, width 100 gives right 110.
    QRect r = widget->isWindow() ? widget->frameGeometry()
                                 : QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    *rect = RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

void CWnd::CenterWindow(CWnd*)
{
    QWidget* widget = W(m_hWnd);
    if (widget == nullptr || !widget->isWindow()) return;
    QScreen* screen = widget->screen();
    if (screen == nullptr) return;
    QRect area = screen->availableGeometry();
    // The parent argument is ignored; centring is on the available area of the widget's screen.
    // Area 0,0 to 1919,1039 has centre (959, 519), so a 400×300 window moves to (759, 369).
    widget->move(area.center() - QPoint(widget->width() / 2, widget->height() / 2));
}

void CWnd::Invalidate(BOOL)
{
    // Schedules a repaint later; the erase flag is ignored.
    if (QWidget* widget = W(m_hWnd)) widget->update();
}

void CWnd::UpdateWindow()
{
    // Repaints at once, unlike Invalidate.
    if (QWidget* widget = W(m_hWnd)) widget->repaint();
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon)
{
    // Sent as a message so the window's map can act on WM_SETICON; the result is the previous
    // icon.
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL,
                                               reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL bigIcon) const
{
    // Reads the icon directly without sending WM_GETICON, so a map handler is not consulted.
    return kv::ui::WindowIcon(W(m_hWnd), bigIcon);
}

CMenu* CWnd::GetSystemMenu(BOOL revert) const
{
    kv::ui::DialogWidget* dialog = kv::ui::AsDialogWidget(m_hWnd);
    if (dialog == nullptr) return nullptr;
    if (revert) {
        // Reverting restores the default system menu and always returns nullptr.
        dialog->resetSystemMenu();
        return nullptr;
    }
    // The wrapper belongs to the menu and stays valid while that menu lives.
    return CMenu::FromHandle(dialog->systemMenu());
}

BOOL CWnd::SetMenu(CMenu* menu)
{
    kv::ui::DialogWidget* dialog = kv::ui::AsDialogWidget(m_hWnd);
    if (dialog == nullptr) return FALSE;
    HMENU source = menu ? menu->GetSafeHmenu() : nullptr;
    // A non-null CMenu must hold a live menu; passing nullptr removes the window's menu.
    if (menu && !IsMenu(source)) return FALSE;
    // The window keeps a clone, so the caller's CMenu may be destroyed or changed afterwards
    // without affecting the window.
    dialog->setMenuCopy(source ? kv::ui::CloneMenu(source) : nullptr);
    return TRUE;
}

CMenu* CWnd::GetMenu() const
{
    kv::ui::DialogWidget* dialog = kv::ui::AsDialogWidget(m_hWnd);
    return dialog ? CMenu::FromHandle(dialog->menuCopy()) : nullptr;
}

BOOL CWnd::UpdateData(BOOL saveAndValidate)
{
    // Always TRUE; a missing control throws from PrepareCtrl out through UpdateData.
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

void CWnd::DoDataExchange(CDataExchange*)
{
}

HWND CDataExchange::PrepareCtrl(int id)
{
    // A missing dialog window or control ID throws instead of returning null.
    QWidget* control = kv::ui::FindControl(W(m_pDlgWnd ? m_pDlgWnd->m_hWnd : nullptr), id);
    if (control == nullptr) AfxThrowInvalidArgException();
    return kv::ui::HwndFromWidget(control);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    // Already attached: repeated UpdateData calls leave the control alone.
    if (control.m_hWnd != nullptr) return;
    // Attaching fails, and throws, when the widget already has another permanent object.
    if (!control.SubclassWindow(dx->PrepareCtrl(id))) AfxThrowInvalidArgException();
}

void DDX_Text(CDataExchange* dx, int id, CString& value)
{
    CWnd* control = CWnd::FromHandle(dx->PrepareCtrl(id));
    // Saving reads the control's text into value; loading writes value into the control.
    if (dx->m_bSaveAndValidate) control->GetWindowText(value);
    else control->SetWindowText(value);
}

void DDX_Check(CDataExchange* dx, int id, int& value)
{
    CWnd* control = CWnd::FromHandle(dx->PrepareCtrl(id));
    // Stores the raw check state, 0, 1 or 2, and loads value as the new state through the
    // control's SendMessage.
    if (dx->m_bSaveAndValidate) value = static_cast<int>(control->SendMessage(BM_GETCHECK));
    else control->SendMessage(BM_SETCHECK, static_cast<WPARAM>(value));
}
