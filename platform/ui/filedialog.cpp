#include "platform/ui/filedialog.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include "platform/ui/app.h"
#include "platform/ui/qt_bridge.h"

namespace {

// "desc\0pattern\0...\0" pairs to Qt name filters ("desc (patterns)").
QStringList NameFilters(const char* filter)
{
    QStringList filters;
    for (const char* p = filter; p && *p;) {
        QString description = kv::ui::ToQt(p);
        p += std::strlen(p) + 1;
        if (*p == '\0') break;
        QString patterns = kv::ui::ToQt(p).replace(QLatin1Char(';'), QLatin1Char(' '));
        p += std::strlen(p) + 1;
        bool named = description.endsWith(QLatin1Char('(') + patterns + QLatin1Char(')'));
        filters << (named ? description : description + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return filters;
}

// Under elevation the process's own home is root's, but the operator's
// files are in the home of whoever asked for the elevation, as pkexec
// (PKEXEC_UID) or sudo (SUDO_UID, SUDO_USER) recorded them. Empty when not
// elevated or the record names no one with a home folder.
QString InvokingOperatorHome()
{
    if (geteuid() != 0) return {};
    const passwd* account = nullptr;
    const char* uid = std::getenv("PKEXEC_UID");
    if (uid == nullptr || *uid == '\0') uid = std::getenv("SUDO_UID");
    const char* user = std::getenv("SUDO_USER");
    char* end = nullptr;
    if (uid != nullptr && *uid != '\0') {
        unsigned long number = std::strtoul(uid, &end, 10);
        if (*end == '\0') account = getpwuid(static_cast<uid_t>(number));
    } else if (user != nullptr && *user != '\0') {
        account = getpwnam(user);
    }
    if (account == nullptr || account->pw_uid == 0 || account->pw_dir == nullptr) return {};
    QFileInfo home(QString::fromLocal8Bit(account->pw_dir));
    return home.isDir() ? home.absoluteFilePath() : QString();
}

void OfferOperatorHome(QFileDialog& dialog)
{
    QString home = InvokingOperatorHome();
    if (home.isEmpty()) return;
    QList<QUrl> places = dialog.sidebarUrls();
    QUrl place = QUrl::fromLocalFile(home);
    if (!places.contains(place)) dialog.setSidebarUrls(places << place);
}

}  // namespace

CFileDialog::CFileDialog(BOOL openFileDialog, LPCTSTR defExt, LPCTSTR fileName, DWORD flags, LPCTSTR filter,
                         CWnd* parent, DWORD, BOOL)
    : CCommonDialog(parent), m_ofn{}, m_bOpenFileDialog(openFileDialog)
{
    m_ofn.lStructSize = sizeof(OPENFILENAME);
    m_ofn.Flags = flags;
    m_ofn.lpstrDefExt = defExt;
    m_ofn.lpstrFile = m_fileBuffer;
    m_ofn.nMaxFile = sizeof(m_fileBuffer);
    if (fileName) std::strncpy(m_fileBuffer, fileName, sizeof(m_fileBuffer) - 1);
    if (filter) {
        // The class library's '|' separators become the record's zero bytes.
        m_filter = filter;
        for (char& c : m_filter) {
            if (c == '|') c = '\0';
        }
        m_filter.push_back('\0');
        m_filter.push_back('\0');
        m_ofn.lpstrFilter = m_filter.c_str();
    }
}

INT_PTR CFileDialog::DoModal()
{
    if (qApp == nullptr) return IDCANCEL;
    CWnd* owner = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    QPointer<QWidget> ownerWidget(owner ? kv::ui::WidgetFromHwnd(owner->m_hWnd) : nullptr);
    if (ownerWidget) ownerWidget = ownerWidget->window();
    QString title = m_ofn.lpstrTitle ? kv::ui::ToQt(m_ofn.lpstrTitle)
                                     : (m_bOpenFileDialog ? QStringLiteral("Open") : QStringLiteral("Save As"));
    QFileDialog dialog(ownerWidget, title);
    dialog.setObjectName(QStringLiteral("kv_file_dialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(m_bOpenFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(m_bOpenFileDialog ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (!m_bOpenFileDialog && !(m_ofn.Flags & OFN_OVERWRITEPROMPT))
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    QStringList filters = NameFilters(m_ofn.lpstrFilter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        int index = static_cast<int>(m_ofn.nFilterIndex) - 1;
        if (index >= 0 && index < filters.size()) dialog.selectNameFilter(filters[index]);
    }
    OfferOperatorHome(dialog);
    if (m_ofn.lpstrInitialDir) dialog.setDirectory(kv::ui::ToQt(m_ofn.lpstrInitialDir));
    if (m_ofn.lpstrFile && *m_ofn.lpstrFile) dialog.selectFile(kv::ui::ToQt(m_ofn.lpstrFile));
    if (m_ofn.lpstrDefExt) dialog.setDefaultSuffix(kv::ui::ToQt(m_ofn.lpstrDefExt));

    // Application-modal: the owner takes no input meanwhile. Disabling it
    // outright would disable this dialog too, being its child.
    dialog.setWindowModality(Qt::ApplicationModal);
    int result = dialog.exec();
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;

    m_path = kv::ui::FromQt(dialog.selectedFiles().constFirst()).c_str();
    if (m_ofn.lpstrFile && m_ofn.nMaxFile > 0) {
        std::strncpy(m_ofn.lpstrFile, m_path, m_ofn.nMaxFile - 1);
        m_ofn.lpstrFile[m_ofn.nMaxFile - 1] = '\0';
    }
    return IDOK;
}

CString CFileDialog::GetFileName() const
{
    int slash = m_path.ReverseFind('/');
    return slash < 0 ? m_path : m_path.Mid(slash + 1);
}
