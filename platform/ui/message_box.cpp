// Message boxes: the program's own (CWnd::MessageBox) and the class
// library's (AfxMessageBox, the error box of an exception).
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "platform/ui/qt_bridge.h"

namespace kv::ui {
namespace {

// The icon field is a single code (0x10, 0x20, 0x30 or 0x40), not a set of bits, so the masked
// value is matched whole; zero or any other code gives no icon.
QMessageBox::Icon IconFor(UINT type)
{
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

struct ButtonSpec {
    QMessageBox::StandardButton button;
    int result;
};

// Only the low four bits choose the buttons; MB_OK (0) and any code not listed get a single OK.
// The first button of each list becomes the default button.
std::vector<ButtonSpec> ButtonsFor(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNOCANCEL:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    default: return {{QMessageBox::Ok, IDOK}};
    }
}

}  // namespace

// Falls back to Qt's application name when there is no application object or its name is null or
// empty.
QString AppName()
{
    CWinApp* app = AfxGetApp();
    if (app && app->m_pszAppName && *app->m_pszAppName) return ToQt(app->m_pszAppName);
    return QCoreApplication::applicationName();
}

int ShowMessageBox(QWidget* parent, const char* text, const char* caption, UINT type)
{
    // Without a QApplication no box can be shown; 0 is none of the ID results.
    if (qApp == nullptr) return 0;
    QMessageBox box(IconFor(type), caption ? ToQt(caption) : AppName(), ToQt(text), QMessageBox::NoButton,
                    parent);
    box.setObjectName(QStringLiteral("kv_message_box"));
    // Plain text, so markup characters in the message appear literally.
    box.setTextFormat(Qt::PlainText);
    std::vector<ButtonSpec> specs = ButtonsFor(type);
    for (const ButtonSpec& spec : specs) box.addButton(spec.button);
    box.setDefaultButton(specs.front().button);
    // Esc on a box with only OK answers OK, as the platform's boxes do.
    QAbstractButton* escape = box.button(QMessageBox::Cancel);
    // With no Cancel button, a lone OK button answers Esc; otherwise (Yes/No) No does.
    if (escape == nullptr) escape = box.button(specs.size() == 1 ? specs.front().button : QMessageBox::No);
    box.setEscapeButton(escape);
    box.exec();
    auto* clicked = box.clickedButton();
    for (const ButtonSpec& spec : specs) {
        if (clicked == box.button(spec.button)) return spec.result;
    }
    // The box closed without any of these buttons: a one-button box answers IDOK, any other
    // IDCANCEL.
    return specs.size() == 1 ? IDOK : IDCANCEL;
}

}  // namespace kv::ui

int CWnd::MessageBox(LPCTSTR text, LPCTSTR caption, UINT type)
{
    QWidget* owner = kv::ui::WidgetFromHwnd(m_hWnd);
    return kv::ui::ShowMessageBox(owner ? owner->window() : nullptr, text, caption, type);
}

int AfxMessageBox(LPCTSTR text, UINT type, UINT)
{
    // The owner is the active modal widget, else the main window's widget, else none; the caption
    // is always the application name.
    QWidget* owner = QApplication::activeModalWidget();
    if (owner == nullptr) {
        CWnd* main = AfxGetMainWnd();
        owner = main ? kv::ui::WidgetFromHwnd(main->m_hWnd) : nullptr;
    }
    return kv::ui::ShowMessageBox(owner, text, nullptr, type);
}

int AfxMessageBox(UINT stringId, UINT type, UINT)
{
    CString text;
    text.LoadString(stringId);
    return AfxMessageBox(text, type, 0);
}
