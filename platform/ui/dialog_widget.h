// The Qt side of a dialog window: the top-level widget with its client area,
// menu bar, system menu, icons and the dialog keyboard (Enter, Esc, F1,
// Alt+Space, Alt+F4), and the builder that makes it from a template.
#pragma once

#include <QWidget>

#include <functional>

#include "platform/ui/menu_object.h"
#include "platform/ui/qt_bridge.h"
#include "platform/ui/resource_records.h"

class QMenuBar;
class QVBoxLayout;

namespace kv::ui {

struct BaseUnits {
    int x = 1;  // average character width in pixels
    int y = 1;  // character height in pixels
};

class ClientArea : public QWidget {
public:
    explicit ClientArea(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

class DialogWidget : public QWidget {
public:
    DialogWidget(QWidget* owner, Qt::WindowFlags flags);
    ~DialogWidget() override;

    ClientArea* client() const { return m_client; }
    BaseUnits baseUnits() const { return m_units; }
    void setBaseUnits(BaseUnits units) { m_units = units; }
    int defaultCommand() const { return m_defaultId; }
    void setDefaultCommand(int id) { m_defaultId = id; }

    // The window's own copy of a menu bar; nullptr removes it.
    void setMenuCopy(HMENU menu);
    HMENU menuCopy() const { return m_menu; }
    HMENU systemMenu() const { return m_systemMenu; }
    void resetSystemMenu();
    void showSystemMenu();

    // Watches every descendant's keys for the dialog keyboard.
    void installKeyHandling();
    void sendCommand(int id, int code, QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool handleKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers);

    ClientArea* m_client;
    QVBoxLayout* m_layout;
    QMenuBar* m_menuBar = nullptr;
    HMENU m_menu = nullptr;
    HMENU m_systemMenu = nullptr;
    BaseUnits m_units;
    int m_defaultId = IDOK;
};

DialogWidget* AsDialogWidget(HWND hwnd);

// The dialog's window, hidden, or nullptr when the template names a menu or
// picture that does not exist. `owner` may be null.
DialogWidget* BuildDialog(const kv::res::DialogTemplate& tpl, QWidget* owner);
// Template font and its base units.
QFont TemplateFont(const kv::res::DialogTemplate& tpl);
BaseUnits BaseUnitsOf(const QFont& font);
QRect MapDialogUnits(BaseUnits units, int x, int y, int cx, int cy);

// Menus as Qt objects.
void FillQtMenu(QWidget* menu, HMENU source, const std::function<void(UINT)>& onCommand);

}  // namespace kv::ui
