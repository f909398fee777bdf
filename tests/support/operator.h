// Drives the program's dialogs offscreen as an operator would: runs the main
// dialog modally with a script of steps, answers every message box while the
// steps run (recording what it said), and finds controls by their IDs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

class QTimer;
class QWidget;
class CKavrinoDlg;

namespace kv::test {

struct Box {
    std::string caption;
    std::string text;
};

class Operator {
public:
    Operator();
    ~Operator();

    // Every message box that appears is recorded and dismissed with its
    // default button, unless `onModal` (for other modal windows, e.g. a file
    // dialog or the format dialog) handles the window and returns true.
    void setOnModal(std::function<bool(QWidget*)> onModal) { onModal_ = std::move(onModal); }
    // A handler for setOnModal that picks `path` in the file dialog.
    static std::function<bool(QWidget*)> PickFile(const std::string& path);

    const std::vector<Box>& boxes() const { return boxes_; }
    std::vector<std::string> texts() const;
    void clear() { boxes_.clear(); }

    // Runs the program's main dialog: `script` runs once the modal loop has
    // started; when it returns, the dialog is closed with Esc unless the
    // script ended it. Returns DoModal's result.
    INT_PTR runMainDialog(const std::function<void(CKavrinoDlg&)>& script);

    // Whether the dialog that runMainDialog runs has ended its modal run.
    static bool DialogEnded(CKavrinoDlg& dlg);

    // Lets pending events run, e.g. after a click.
    static void settle(int ms = 20);

private:
    void tick();

    std::vector<Box> boxes_;
    std::function<bool(QWidget*)> onModal_;
    QTimer* timer_;
};

// The widget behind a control of a dialog.
QWidget* Control(CWnd& dialog, int id);
// Operator actions on controls.
void Click(CWnd& dialog, int id);
void TypeInto(CWnd& dialog, int id, const std::string& text);
void LeaveField(CWnd& dialog, int id);  // the keyboard focus leaves it, as with Tab
void Choose(CWnd& dialog, int id, const std::string& entry);  // a list entry, as by mouse
std::string TextOf(CWnd& dialog, int id);
std::vector<std::string> ListEntries(CWnd& dialog, int id);

}  // namespace kv::test
