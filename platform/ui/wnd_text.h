// Window text, icons and check states on the kinds of widget a dialog has.
#pragma once

#include <string>

#include "platform/ui/qt_bridge.h"

namespace kv::ui {

void SetWidgetText(QWidget* widget, const char* text);
std::string WidgetText(QWidget* widget);
// Copies at most maxCount-1 bytes and a terminator; returns the bytes copied.
int CopyWidgetText(QWidget* widget, char* buffer, int maxCount);

HICON SwapWindowIcon(QWidget* widget, bool big, HICON icon);
HICON WindowIcon(QWidget* widget, bool big);

int ButtonCheck(QWidget* widget);
void SetButtonCheck(QWidget* widget, int check);

}  // namespace kv::ui
