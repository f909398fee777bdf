#include "platform/ui/filedialog.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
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
// (PKEXEC_UID) or sudo (SUDO_UID, SUDO_USER) recorded them.
struct Caller {
    bool elevated = false;  // running as root on someone's behalf
    QString home;           // their home folder, unless they have none or are root
};

Caller ElevationCaller()
{
    Caller caller;
    if (geteuid() != 0) return caller;
    const passwd* account = nullptr;
    const char* uid = std::getenv("PKEXEC_UID");
    if (uid == nullptr || *uid == '\0') uid = std::getenv("SUDO_UID");
    const char* user = std::getenv("SUDO_USER");
    char* end = nullptr;
    if (uid != nullptr && *uid != '\0') {
        caller.elevated = true;
        unsigned long number = std::strtoul(uid, &end, 10);
        if (*end == '\0') account = getpwuid(static_cast<uid_t>(number));
    } else if (user != nullptr && *user != '\0') {
        caller.elevated = true;
        account = getpwnam(user);
    }
    if (account == nullptr || account->pw_uid == 0 || account->pw_dir == nullptr) return caller;
    QFileInfo home(QString::fromLocal8Bit(account->pw_dir));
    if (home.isDir()) caller.home = home.absoluteFilePath();
    return caller;
}

// The file dialog saves its places, recent folders and last folder in the
// settings of the user the process runs as. Under elevation that is root,
// whom every caller of the program shares, so the settings go to a folder
// of this run instead, removed when the run ends. False when no such folder
// can be made.
bool KeepDialogStateInThisRun()
{
    static const bool kept = [] {
        QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        static QTemporaryDir folder((base.isEmpty() ? QDir::tempPath() : base) + QStringLiteral("/file-dialog-XXXXXX"));
        if (!folder.isValid()) return false;
        for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, folder.path());
        return true;
    }();
    return kept;
}

// An elevated run offers the caller's home (and no other) among the places,
// and opens where the last file dialog of the run was left, or else in the
// caller's home: the working folder is the program's own.
void PrepareForCaller(QFileDialog& dialog, const Caller& caller, const QString& runFolder)
{
    QList<QUrl> places{QUrl(QStringLiteral("file:"))};
    if (!caller.home.isEmpty()) places << QUrl::fromLocalFile(caller.home);
    dialog.setSidebarUrls(places);
    if (!runFolder.isEmpty())
        dialog.setDirectory(runFolder);
    else if (!caller.home.isEmpty())
        dialog.setDirectory(caller.home);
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
    static QString runFolder;  // where the last file dialog of an elevated run was left
    const Caller caller = ElevationCaller();
    if (caller.elevated && !KeepDialogStateInThisRun()) {
        std::fprintf(stderr, "kavrino: no private folder for the file dialog's settings; not shown\n");
        return IDCANCEL;
    }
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
    if (caller.elevated) PrepareForCaller(dialog, caller, runFolder);
    if (m_ofn.lpstrInitialDir) dialog.setDirectory(kv::ui::ToQt(m_ofn.lpstrInitialDir));
    if (m_ofn.lpstrFile && *m_ofn.lpstrFile) dialog.selectFile(kv::ui::ToQt(m_ofn.lpstrFile));
    if (m_ofn.lpstrDefExt) dialog.setDefaultSuffix(kv::ui::ToQt(m_ofn.lpstrDefExt));

    // Application-modal: the owner takes no input meanwhile. Disabling it
    // outright would disable this dialog too, being its child.
    dialog.setWindowModality(Qt::ApplicationModal);
    int result = dialog.exec();
    if (caller.elevated) runFolder = dialog.directory().absolutePath();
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
