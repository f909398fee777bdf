// The window registry, text conversion, pictures and painting state.
#include "platform/ui/qt_bridge.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

namespace kv::ui {
namespace {

// permanent maps a widget to the object attached by AttachPermanent, which the caller owns;
// temporary owns the wrappers FromHandle makes; watched lists widgets whose destroyed signal is
// already connected, so each widget is connected once.
struct Registry {
    std::unordered_map<QWidget*, CWnd*> permanent;
    std::unordered_map<QWidget*, std::unique_ptr<CWnd>> temporary;
    std::unordered_set<QWidget*> watched;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

// When the widget goes, its window objects lose their handle.
void Forget(QWidget* widget)
{
    Registry& r = TheRegistry();
    // The permanent object is not deleted, only cut off from its handle, since the registry does
    // not own it.
    if (auto it = r.permanent.find(widget); it != r.permanent.end()) {
        it->second->m_hWnd = nullptr;
        r.permanent.erase(it);
    }
    if (auto it = r.temporary.find(widget); it != r.temporary.end()) {
        // The handle is cleared before the wrapper is destroyed at the end of this block, so ~CWnd
        // sees no handle and does not call DetachPermanent.
        std::unique_ptr<CWnd> temp = std::move(it->second);
        r.temporary.erase(it);
        temp->m_hWnd = nullptr;
    }
    r.watched.erase(widget);
}

void Watch(QWidget* widget)
{
    Registry& r = TheRegistry();
    if (r.watched.insert(widget).second) {
        QObject::connect(widget, &QObject::destroyed, [widget] { Forget(widget); });
    }
}

std::unique_ptr<CWnd> MakeWrapper(QWidget* widget)
{
    // A temporary wrapper for a button, combo box or line edit is made as CButton, CComboBox or
    // CEdit; any other widget gets a plain CWnd.
    if (qobject_cast<QAbstractButton*>(widget)) return std::make_unique<CButton>();
    if (qobject_cast<QComboBox*>(widget)) return std::make_unique<CComboBox>();
    if (qobject_cast<QLineEdit*>(widget)) return std::make_unique<CEdit>();
    return std::make_unique<CWnd>();
}

DrawnIcon g_drawn;
QWidget* g_painting = nullptr;

}  // namespace

QString ToQt(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

std::string FromQt(const QString& text)
{
    return text.toUtf8().toStdString();
}

CWnd* PermanentFor(QWidget* widget)
{
    auto& map = TheRegistry().permanent;
    auto it = map.find(widget);
    return it == map.end() ? nullptr : it->second;
}

bool AttachPermanent(CWnd* wnd, QWidget* widget)
{
    Registry& r = TheRegistry();
    // Fails on null arguments or when the widget already has a permanent object. A temporary
    // wrapper for the widget is discarded, its handle cleared first so its destructor leaves the
    // registry alone, and FromHandle then returns the permanent object.
    if (widget == nullptr || wnd == nullptr || r.permanent.count(widget) != 0) return false;
    if (auto it = r.temporary.find(widget); it != r.temporary.end()) {
        it->second->m_hWnd = nullptr;
        r.temporary.erase(it);
    }
    r.permanent[widget] = wnd;
    wnd->m_hWnd = HwndFromWidget(widget);
    Watch(widget);
    return true;
}

void DetachPermanent(CWnd* wnd)
{
    QWidget* widget = WidgetFromHwnd(wnd->m_hWnd);
    auto& map = TheRegistry().permanent;
    // The entry is removed only if it names this object, so another object attached to the same
    // widget keeps its entry.
    if (auto it = map.find(widget); it != map.end() && it->second == wnd) map.erase(it);
    wnd->m_hWnd = nullptr;
}

LRESULT SendToWindow(QWidget* widget, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* wnd = PermanentFor(widget);
    return wnd ? wnd->SendMessage(message, wParam, lParam) : 0;
}

int ControlId(QWidget* widget)
{
    // A widget without the kvControlId property yields 0.
    return widget ? widget->property("kvControlId").toInt() : 0;
}

QWidget* FindControl(QWidget* dialog, int id)
{
    if (dialog == nullptr) return nullptr;
    // findChildren searches all descendants; if several carry the same ID, the first found wins.
    for (QWidget* child : dialog->findChildren<QWidget*>()) {
        QVariant v = child->property("kvControlId");
        if (v.isValid() && v.toInt() == id) return child;
    }
    return nullptr;
}

HICON LoadIconResource(int id)
{
    // Icons are cached per ID and never freed, so a returned handle stays valid; failures are not
    // cached and are retried on each call.
    static std::unordered_map<int, std::unique_ptr<HICON__>> cache;
    if (auto it = cache.find(id); it != cache.end()) return it->second.get();
    const kv::res::Picture* picture = kv::res::FindIcon(id);
    if (picture == nullptr || picture->xpm == nullptr) return nullptr;
    auto icon = std::make_unique<HICON__>();
    icon->pixmap = QPixmap(picture->xpm);
    icon->id = id;
    if (icon->pixmap.isNull()) return nullptr;
    return (cache[id] = std::move(icon)).get();
}

QPixmap BitmapPixmap(int id)
{
    const kv::res::Picture* picture = kv::res::FindBitmap(id);
    // Not cached: each call parses the XPM again.
    if (picture == nullptr || picture->xpm == nullptr) return QPixmap();
    return QPixmap(picture->xpm);
}

// A '&' is dropped and the next character kept as is: "&File" gives "File", "a&&b" gives "a&b",
// and a trailing '&' as in "x&" stays.
QString MnemonicText(const char* text)
{
    QString in = ToQt(text), out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == QLatin1Char('&') && i + 1 < in.size()) ++i;
        out += in[i];
    }
    return out;
}

DrawnIcon LastDrawnIcon()
{
    return g_drawn;
}

void ResetDrawnIcon()
{
    g_drawn = DrawnIcon{};
}

void RecordDrawnIcon(int x, int y, HICON icon)
{
    // calls counts draws since the last reset: two draws after ResetDrawnIcon leave calls at 2
    // with the second draw's position and icon.
    g_drawn = DrawnIcon{x, y, icon, g_drawn.calls + 1};
}

QWidget* PaintingWidget()
{
    return g_painting;
}

void SetPaintingWidget(QWidget* widget)
{
    g_painting = widget;
}

}  // namespace kv::ui

CWnd* CWnd::FromHandlePermanent(HWND hwnd)
{
    return kv::ui::PermanentFor(kv::ui::WidgetFromHwnd(hwnd));
}

CWnd* CWnd::FromHandle(HWND hwnd)
{
    // Order: the permanent object, then an existing temporary wrapper, then a new one, which the
    // registry keeps until the widget is destroyed or a permanent object is attached to it.
    QWidget* widget = kv::ui::WidgetFromHwnd(hwnd);
    if (widget == nullptr) return nullptr;
    if (CWnd* wnd = kv::ui::PermanentFor(widget)) return wnd;
    auto& temps = kv::ui::TheRegistry().temporary;
    if (auto it = temps.find(widget); it != temps.end()) return it->second.get();
    std::unique_ptr<CWnd> wrapper = kv::ui::MakeWrapper(widget);
    wrapper->m_hWnd = hwnd;
    CWnd* result = wrapper.get();
    temps[widget] = std::move(wrapper);
    kv::ui::Watch(widget);
    return result;
}
