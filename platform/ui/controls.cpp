/*
 * Implements button and combo box operations on the Qt widgets that window handles map to. Each
 * method looks up its widget again from m_hWnd, so a handle with no matching combo widget makes
 * the combo methods return CB_ERR instead of acting; the CString form of GetLBText throws instead.
 * Sorted combos, marked by the kvSorted property, place new entries by a custom text order, and
 * insertions keep an empty selection empty.
 */
#include "platform/ui/controls.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include "platform/ui/wnd_text.h"

IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)

namespace {

QComboBox* Combo(HWND hwnd)
{
    return qobject_cast<QComboBox*>(kv::ui::WidgetFromHwnd(hwnd));
}

// Inserting into the list leaves the selection and the edit field alone:
// Qt would select the first entry of an empty list by itself.
int InsertKeepingSelection(QComboBox* combo, int index, const QString& text)
{
    // Only an empty selection is restored; a list that already had a current entry is left to Qt's
    // own handling.
    int selected = combo->currentIndex();
    QString edit = combo->isEditable() ? combo->lineEdit()->text() : QString();
    combo->insertItem(index, text);
    if (selected < 0) {
        combo->setCurrentIndex(-1);
        if (combo->isEditable()) combo->lineEdit()->setText(edit);
    }
    return index;
}

// The list's text order: case ignored, symbols before digits before letters
// (so "SD-card1:a" < "SD-card10:a" < "SD-card2:E"), then lower case first.
int SortWeight(QChar c)
{
    // The weights put ASCII symbols first, then digits, then letters, then everything else. For
    // example, '-' weighs 0x2D, '1' weighs 0x10031 and 'a' weighs 0x20061.
    ushort u = c.toLower().unicode();
    if (u >= '0' && u <= '9') return 0x10000 + u;
    if (u >= 'a' && u <= 'z') return 0x20000 + u;
    if (u < 0x80) return u;
    return 0x30000 + u;
}

int CompareListText(const QString& a, const QString& b)
{
    // Comparing "SD-card1:a" with "SD-card10:a": the first difference is ':' against '0', and ':'
    // is a symbol with a lower weight, so the first name sorts first.
    for (qsizetype i = 0; i < a.size() && i < b.size(); ++i) {
        int d = SortWeight(a[i]) - SortWeight(b[i]);
        if (d != 0) return d;
    }
    // When one text is a prefix of the other, the shorter comes first. Texts that differ only in
    // case are ordered by the negated case-sensitive comparison, which puts lower case first
    // because 'a' (0x61) is greater than 'A' (0x41).
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return -QString::compare(a, b, Qt::CaseSensitive);
}

}  // namespace

int CButton::GetCheck() const
{
    return kv::ui::ButtonCheck(kv::ui::WidgetFromHwnd(m_hWnd));
}

void CButton::SetCheck(int check)
{
    kv::ui::SetButtonCheck(kv::ui::WidgetFromHwnd(m_hWnd), check);
}

int CComboBox::AddString(LPCTSTR text)
{
    QComboBox* combo = Combo(m_hWnd);
    if (combo == nullptr || text == nullptr) return CB_ERR;
    QString value = kv::ui::ToQt(text);
    int index = combo->count();
    if (combo->property("kvSorted").toBool()) {
        // After the entries that sort before it or equal it.
        index = 0;
        // Entries that compare equal are passed over, so a duplicate goes after its equals. On an
        // unsorted list, AddString simply appends.
        while (index < combo->count() &&
               CompareListText(combo->itemText(index), value) <= 0) {
            ++index;
        }
    }
    return InsertKeepingSelection(combo, index, value);
}

int CComboBox::InsertString(int index, LPCTSTR text)
{
    QComboBox* combo = Combo(m_hWnd);
    // A negative index appends; an index past the end is refused.
    if (combo == nullptr || text == nullptr || index > combo->count()) return CB_ERR;
    return InsertKeepingSelection(combo, index < 0 ? combo->count() : index, kv::ui::ToQt(text));
}

int CComboBox::DeleteString(UINT index)
{
    QComboBox* combo = Combo(m_hWnd);
    if (combo == nullptr || static_cast<int>(index) >= combo->count()) return CB_ERR;
    combo->removeItem(static_cast<int>(index));
    return combo->count();
}

void CComboBox::ResetContent()
{
    if (QComboBox* combo = Combo(m_hWnd)) {
        combo->clear();
        if (combo->isEditable()) combo->lineEdit()->clear();
    }
}

int CComboBox::GetCount() const
{
    QComboBox* combo = Combo(m_hWnd);
    return combo ? combo->count() : CB_ERR;
}

int CComboBox::GetCurSel() const
{
    QComboBox* combo = Combo(m_hWnd);
    return combo && combo->currentIndex() >= 0 ? combo->currentIndex() : CB_ERR;
}

int CComboBox::SetCurSel(int select)
{
    QComboBox* combo = Combo(m_hWnd);
    if (combo == nullptr) return CB_ERR;
    // An out-of-range index, including -1, clears the selection and the edit text, yet still
    // returns CB_ERR.
    if (select < 0 || select >= combo->count()) {
        combo->setCurrentIndex(-1);
        if (combo->isEditable()) combo->lineEdit()->clear();
        return CB_ERR;
    }
    combo->setCurrentIndex(select);
    return select;
}

int CComboBox::GetLBTextLen(int index) const
{
    QComboBox* combo = Combo(m_hWnd);
    if (combo == nullptr || index < 0 || index >= combo->count()) return CB_ERR;
    return static_cast<int>(kv::ui::FromQt(combo->itemText(index)).size());
}

void CComboBox::GetLBText(int index, CString& text) const
{
    QComboBox* combo = Combo(m_hWnd);
    if (combo == nullptr || index < 0 || index >= combo->count()) AfxThrowInvalidArgException();
    text = kv::ui::FromQt(combo->itemText(index)).c_str();
}

int CComboBox::GetLBText(int index, LPTSTR buffer) const
{
    QComboBox* combo = Combo(m_hWnd);
    if (combo == nullptr || buffer == nullptr || index < 0 || index >= combo->count()) return CB_ERR;
    std::string text = kv::ui::FromQt(combo->itemText(index));
    // The buffer must hold the converted text's byte length plus one terminator, the same length
    // GetLBTextLen reports.
    text.copy(buffer, text.size());
    buffer[text.size()] = '\0';
    return static_cast<int>(text.size());
}

int CComboBox::FindStringExact(int startAfter, LPCTSTR text) const
{
    QComboBox* combo = Combo(m_hWnd);
    if (combo == nullptr || text == nullptr) return CB_ERR;
    QString value = kv::ui::ToQt(text);
    int count = combo->count();
    for (int step = 1; step <= count; ++step) {
        // The search wraps, starting just after startAfter and visiting each entry once, ignoring
        // case. With 5 entries and startAfter -1 it checks 0 to 4; with startAfter 3 it checks 4,
        // 0, 1, 2, 3. An empty list skips the loop, so there is no modulo by zero.
        int index = (startAfter + step + count) % count;
        if (QString::compare(combo->itemText(index), value, Qt::CaseInsensitive) == 0) return index;
    }
    return CB_ERR;
}
