#include "support/operator.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/OrvaldeMakerDlg.h"

namespace kv::test {

namespace {
// The main dialog as the tests run it: it tells whether its modal run has ended.
class ScriptedDialog : public CKavrinoDlg {
public:
    bool ended() const { return m_bEnded; }
};
}  // namespace

bool Operator::DialogEnded(CKavrinoDlg& dlg)
{
    return static_cast<ScriptedDialog&>(dlg).ended();
}

Operator::Operator() : timer_(new QTimer)
{
    QObject::connect(timer_, &QTimer::timeout, [this] { tick(); });
    timer_->start(5);
}

Operator::~Operator()
{
    timer_->stop();
    delete timer_;
}

std::vector<std::string> Operator::texts() const
{
    std::vector<std::string> out;
    for (const Box& box : boxes_)
        out.push_back(box.text);
    return out;
}

void Operator::tick()
{
    QWidget* modal = QApplication::activeModalWidget();
    CWnd* main = AfxGetMainWnd();
    if (modal == nullptr || !modal->isVisible() ||
        (main != nullptr && reinterpret_cast<QWidget*>(main->GetSafeHwnd()) == modal))
        return;
    if (onModal_ && onModal_(modal))
        return;
    auto* box = qobject_cast<QMessageBox*>(modal);
    // The format dialog and its boxes belong to the format driver.
    if (box == nullptr || box->objectName().startsWith("format") ||
        box->objectName() == "cannotFormat")
        return;
    boxes_.push_back({box->windowTitle().toStdString(), box->text().toStdString()});
    QAbstractButton* button = box->defaultButton();
    if (button == nullptr && !box->buttons().isEmpty())
        button = box->buttons().first();
    if (button != nullptr)
        button->click();
    else
        box->accept();
}

INT_PTR Operator::runMainDialog(const std::function<void(CKavrinoDlg&)>& script)
{
    ScriptedDialog dlg;
    AfxGetApp()->m_pMainWnd = &dlg;
    // Owned here, so a dialog that never reaches its loop never runs the
    // script; it waits until the dialog is shown and is the modal window (a
    // box shown while the dialog starts runs a loop of its own).
    QTimer starter;
    bool started = false;
    QObject::connect(&starter, &QTimer::timeout, [&] {
        auto* window = reinterpret_cast<QWidget*>(dlg.GetSafeHwnd());
        if (started || window == nullptr || !window->isVisible() ||
            QApplication::activeModalWidget() != window)
            return;
        started = true;
        starter.stop();
        script(dlg);
        settle();
        if (!dlg.ended())
            dlg.SendMessage(WM_COMMAND, IDCANCEL, 0);
    });
    starter.start(5);
    INT_PTR result = dlg.DoModal();
    AfxGetApp()->m_pMainWnd = nullptr;
    return result;
}

std::function<bool(QWidget*)> Operator::PickFile(const std::string& path)
{
    return [path](QWidget* window) {
        auto* files = qobject_cast<QFileDialog*>(window);
        if (files == nullptr)
            return false;
        files->selectFile(QString::fromStdString(path));
        QMetaObject::invokeMethod(files, "accept");
        return true;
    };
}

void Operator::settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

QWidget* Control(CWnd& dialog, int id)
{
    CWnd* control = dialog.GetDlgItem(id);
    return control == nullptr ? nullptr : reinterpret_cast<QWidget*>(control->GetSafeHwnd());
}

void Click(CWnd& dialog, int id)
{
    auto* button = qobject_cast<QAbstractButton*>(Control(dialog, id));
    if (button != nullptr)
        QTest::mouseClick(button, Qt::LeftButton);
}

void TypeInto(CWnd& dialog, int id, const std::string& text)
{
    auto* combo = qobject_cast<QComboBox*>(Control(dialog, id));
    QLineEdit* edit = combo != nullptr ? combo->lineEdit() : qobject_cast<QLineEdit*>(Control(dialog, id));
    if (edit == nullptr)
        return;
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromStdString(text));
}

void LeaveField(CWnd& dialog, int id)
{
    auto* combo = qobject_cast<QComboBox*>(Control(dialog, id));
    QWidget* field = combo != nullptr ? combo->lineEdit() : Control(dialog, id);
    if (field == nullptr)
        return;
    // Offscreen windows are never active, so focus changes send no events.
    QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(field, &focusOut);
}

void Choose(CWnd& dialog, int id, const std::string& entry)
{
    auto* combo = qobject_cast<QComboBox*>(Control(dialog, id));
    int index = combo == nullptr ? -1 : combo->findText(QString::fromStdString(entry));
    if (index < 0) {
        // An operator cannot choose what the list does not offer.
        ADD_FAILURE() << "no entry \"" << entry << "\" in list " << id;
        return;
    }
    // What a click on the entry in the dropped-down list does.
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

std::string TextOf(CWnd& dialog, int id)
{
    CString text;
    dialog.GetDlgItem(id)->GetWindowText(text);
    return std::string(static_cast<LPCTSTR>(text));
}

std::vector<std::string> ListEntries(CWnd& dialog, int id)
{
    std::vector<std::string> out;
    auto* combo = qobject_cast<QComboBox*>(Control(dialog, id));
    for (int i = 0; combo != nullptr && i < combo->count(); ++i)
        out.push_back(combo->itemText(i).toStdString());
    return out;
}

}  // namespace kv::test
