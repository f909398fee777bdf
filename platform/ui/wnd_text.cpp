/*
 * Maps window text, icons and check states onto Qt widgets by testing the widget's kind in a fixed
 * order: top-level window first, then label, button, group box, line edit and combo box, with the
 * window title as the fallback. Labels keep the text as given in a "kvText" property, so
 * WidgetText returns what was set rather than what is displayed. Icons are stored as raw handle
 * values in the "kvBigIcon" and "kvSmallIcon" properties, and the big one is preferred when the
 * widget's icon is refreshed.
 */
#include "platform/ui/wnd_text.h"

#include <algorithm>
#include <cstring>

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace kv::ui {

void SetWidgetText(QWidget* widget, const char* text)
{
    if (widget == nullptr) return;
    QString value = ToQt(text ? text : "");
    if (widget->isWindow()) {
        widget->setWindowTitle(value);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setProperty("kvText", value);
        // With SS_NOPREFIX set in "kvStyle", the text is shown as given; otherwise the label
        // displays MnemonicText's form of it, while "kvText" keeps the original.
        bool noPrefix = label->property("kvStyle").toUInt() & SS_NOPREFIX;
        label->setText(noPrefix ? value : MnemonicText(text));
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(value);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(value);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(value);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // A combo box that is not editable ignores the text.
        if (combo->isEditable()) combo->setEditText(value);
    } else {
        widget->setWindowTitle(value);
    }
}

std::string WidgetText(QWidget* widget)
{
    if (widget == nullptr) return {};
    QString value;
    if (widget->isWindow()) value = widget->windowTitle();
    else if (auto* label = qobject_cast<QLabel*>(widget)) value = label->property("kvText").toString();
    else if (auto* button = qobject_cast<QAbstractButton*>(widget)) value = button->text();
    else if (auto* group = qobject_cast<QGroupBox*>(widget)) value = group->title();
    else if (auto* edit = qobject_cast<QLineEdit*>(widget)) value = edit->text();
    else if (auto* combo = qobject_cast<QComboBox*>(widget)) value = combo->currentText();
    else value = widget->windowTitle();
    return FromQt(value);
}

int CopyWidgetText(QWidget* widget, char* buffer, int maxCount)
{
    if (buffer == nullptr || maxCount <= 0) return 0;
    std::string text = WidgetText(widget);
    // One byte is kept for the terminator: a 10-byte text with maxCount 4 copies 3 bytes and puts
    // '\0' at buffer[3], and maxCount 1 copies nothing and leaves an empty string.
    size_t n = std::min(text.size(), static_cast<size_t>(maxCount - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

HICON SwapWindowIcon(QWidget* widget, bool big, HICON icon)
{
    if (widget == nullptr) return nullptr;
    const char* key = big ? "kvBigIcon" : "kvSmallIcon";
    auto old = reinterpret_cast<HICON>(widget->property(key).value<quintptr>());
    widget->setProperty(key, QVariant::fromValue(reinterpret_cast<quintptr>(icon)));
    // The shown icon is recomputed from both slots, so setting the small icon while a big one is
    // stored leaves the big one on screen.
    HICON shown = WindowIcon(widget, true);
    if (shown == nullptr) shown = WindowIcon(widget, false);
    widget->setWindowIcon(shown ? QIcon(shown->pixmap) : QIcon());
    return old;
}

HICON WindowIcon(QWidget* widget, bool big)
{
    if (widget == nullptr) return nullptr;
    return reinterpret_cast<HICON>(widget->property(big ? "kvBigIcon" : "kvSmallIcon").value<quintptr>());
}

int ButtonCheck(QWidget* widget)
{
    auto* button = qobject_cast<QAbstractButton*>(widget);
    // A widget that is not a button, or a button that cannot be checked, reads as BST_UNCHECKED.
    return button && button->isCheckable() && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void SetButtonCheck(QWidget* widget, int check)
{
    auto* button = qobject_cast<QAbstractButton*>(widget);
    // Any value other than BST_CHECKED unchecks the button; widgets that cannot be checked are
    // left as they are.
    if (button && button->isCheckable()) button->setChecked(check == BST_CHECKED);
}

}  // namespace kv::ui
