/*
 * Implements the dialog's top-level Qt widget: a fixed-size vertical layout holding an optional
 * menu bar above a ClientArea, whose paints reach the window as WM_PAINT. FillQtMenu turns HMENU
 * item lists into Qt menus whose actions send WM_COMMAND for the menu bar or WM_SYSCOMMAND for the
 * system menu. An event filter on the window and its descendants turns the dialog keys into
 * commands. The close box becomes SC_CLOSE, so the window closes only when dialog code ends it.
 * The widget owns both menu copies and destroys them.
 */
#include "platform/ui/dialog_widget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::ui {

// Qt's own painting runs first. PaintingWidget then names this area only while WM_PAINT is sent,
// and the previous value is restored so nested paints keep their own target.
void ClientArea::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QWidget* previous = PaintingWidget();
    SetPaintingWidget(this);
    SendToWindow(window(), WM_PAINT, 0, 0);
    SetPaintingWidget(previous);
}

DialogWidget::DialogWidget(QWidget* owner, Qt::WindowFlags flags)
    : QWidget(owner, flags), m_client(new ClientArea(this)), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The window takes the layout's size, so the client's fixed size plus any menu bar fixes the
    // window size.
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    m_layout->addWidget(m_client);
    resetSystemMenu();
}

DialogWidget::~DialogWidget()
{
    DestroyMenu(m_menu);
    DestroyMenu(m_systemMenu);
}

DialogWidget* AsDialogWidget(HWND hwnd)
{
    return dynamic_cast<DialogWidget*>(WidgetFromHwnd(hwnd));
}

// Recurses into popups; target must be a QMenuBar or a QMenu. Each action's lambda holds its own
// copy of onCommand and the item id.
void FillQtMenu(QWidget* target, HMENU source, const std::function<void(UINT)>& onCommand)
{
    auto* bar = qobject_cast<QMenuBar*>(target);
    auto* menu = qobject_cast<QMenu*>(target);
    for (const auto& item : source->items) {
        QString text = ToQt(item.text.c_str());
        if (item.popup) {
            QMenu* drop = bar ? bar->addMenu(text) : menu->addMenu(text);
            FillQtMenu(drop, item.popup, onCommand);
        } else if (item.flags & MF_SEPARATOR) {
            if (bar) bar->addSeparator(); else menu->addSeparator();
        } else {
            QAction* action = bar ? bar->addAction(text) : menu->addAction(text);
            action->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
            auto id = static_cast<UINT>(item.id);
            QObject::connect(action, &QAction::triggered, action, [onCommand, id] { onCommand(id); });
        }
    }
}

// Any earlier bar is removed from the layout, hidden at once and deleted when control returns to
// the event loop. The old HMENU is destroyed, and the window then owns the new one.
void DialogWidget::setMenuCopy(HMENU menu)
{
    if (m_menuBar) {
        m_layout->setMenuBar(nullptr);
        m_menuBar->deleteLater();
        m_menuBar->hide();
        m_menuBar = nullptr;
    }
    DestroyMenu(m_menu);
    m_menu = menu;
    if (menu == nullptr) return;
    m_menuBar = new QMenuBar(this);
    m_menuBar->setNativeMenuBar(false);
    m_menuBar->setObjectName(QStringLiteral("kv_menu_bar"));
    FillQtMenu(m_menuBar, menu, [this](UINT id) { SendToWindow(this, WM_COMMAND, MAKEWPARAM(id, 0), 0); });
    m_layout->setMenuBar(m_menuBar);
    // The bar is created after installKeyHandling, which covers only the widgets that existed
    // then, so it is filtered here.
    m_menuBar->installEventFilter(this);
}

void DialogWidget::resetSystemMenu()
{
    DestroyMenu(m_systemMenu);
    m_systemMenu = NewMenu();
    m_systemMenu->items.push_back({MF_STRING, SC_MOVE, "&Move", nullptr});
    m_systemMenu->items.push_back({MF_SEPARATOR, 0, "", nullptr});
    m_systemMenu->items.push_back({MF_STRING, SC_CLOSE, "&Close\tAlt+F4", nullptr});
}

// A new popup each time, deleted when it closes, shown at the window's top-left corner.
void DialogWidget::showSystemMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("kv_system_menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    FillQtMenu(menu, m_systemMenu, [this](UINT id) { SendToWindow(this, WM_SYSCOMMAND, id, 0); });
    menu->popup(mapToGlobal(QPoint(0, 0)));
}

void DialogWidget::installKeyHandling()
{
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

void DialogWidget::sendCommand(int id, int code, QWidget* control)
{
    SendToWindow(this, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

// Only key presses on widgets inside this window are handled. The keypad modifier is dropped so
// keypad Enter counts as plain Enter.
bool DialogWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) return false;
    auto* target = qobject_cast<QWidget*>(watched);
    if (target == nullptr || target->window() != this) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    return handleKey(target, key->key(), key->modifiers() & ~Qt::KeypadModifier);
}

bool DialogWidget::handleKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers)
{
    // A focused push button is clicked. Otherwise the default command is sent, unless its control
    // exists but is disabled. Enter is consumed either way, and a default id without a control is
    // sent with a null control.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        if (auto* button = qobject_cast<QPushButton*>(target)) {
            button->click();
            return true;
        }
        QWidget* def = FindControl(this, m_defaultId);
        if (def == nullptr || def->isEnabled()) sendCommand(m_defaultId, BN_CLICKED, def);
        return true;
    }
    if (key == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        sendCommand(IDCANCEL, BN_CLICKED, FindControl(this, IDCANCEL));
        return true;
    }
    // F1 goes to the main window when it has a window, else to this dialog.
    if (key == Qt::Key_F1 && modifiers == Qt::NoModifier) {
        CWnd* main = AfxGetMainWnd();
        if (main && main->m_hWnd) main->SendMessage(WM_COMMAND, MAKEWPARAM(ID_HELP, 0), 0);
        else SendToWindow(this, WM_COMMAND, MAKEWPARAM(ID_HELP, 0), 0);
        return true;
    }
    if (key == Qt::Key_Space && modifiers == Qt::AltModifier) {
        showSystemMenu();
        return true;
    }
    if (key == Qt::Key_F4 && modifiers == Qt::AltModifier) {
        SendToWindow(this, WM_SYSCOMMAND, SC_CLOSE, 0);
        return true;
    }
    return false;
}

void DialogWidget::closeEvent(QCloseEvent* event)
{
    // The window closes only when the dialog ends; the request is a command.
    event->ignore();
    SendToWindow(this, WM_SYSCOMMAND, SC_CLOSE, 0);
}

}  // namespace kv::ui
