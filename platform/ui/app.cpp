// The application object, the entry point and the class library's globals.
#include "platform/ui/app.h"

#include <string>

#include <QApplication>
#include <QFileInfo>
#include <QFont>

#include "platform/ui/qt_bridge.h"

namespace {

// The registered application object. The CWinApp constructor sets it, and it is cleared only when
// that same object is destroyed.
CWinApp* g_app = nullptr;

// The name lives in a function-local static so its storage outlives every caller. Each
// reassignment is followed by resetting m_pszAppName, because the old c_str pointer may no longer
// be valid.
std::string& StoredAppName()
{
    static std::string name;
    return name;
}

QString ExeBaseName(const char* exePath)
{
    QString path = exePath && *exePath ? QString::fromLocal8Bit(exePath) : QString();
    // With no argv[0], the path comes from the /proc/self/exe link. completeBaseName drops only
    // the last suffix, so "tool.v2.exe" gives "tool.v2".
    if (path.isEmpty()) path = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return QFileInfo(path).completeBaseName();
}

}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

int CWinThread::Run()
{
    // Without a Qt application the event loop is skipped. A nonzero ExitInstance result takes
    // precedence over the loop's exit code.
    int code = qApp ? QApplication::exec() : 0;
    int exitCode = ExitInstance();
    return exitCode != 0 ? exitCode : code;
}

CWinApp::CWinApp(LPCTSTR appName)
{
    if (appName) {
        StoredAppName() = appName;
        m_pszAppName = StoredAppName().c_str();
    }
    g_app = this;
}

CWinApp::~CWinApp()
{
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::ExitInstance()
{
    return 0;
}

HICON CWinApp::LoadIcon(UINT id) const
{
    return kv::ui::LoadIconResource(static_cast<int>(id));
}

void CWinApp::OnHelp()
{
}

CWinApp* AfxGetApp()
{
    return g_app;
}

CWnd* AfxGetMainWnd()
{
    return g_app ? g_app->m_pMainWnd : nullptr;
}

void AfxEnableControlContainer(void*)
{
}

namespace kv::ui {

void PrepareFonts()
{
    // This runs once per process. It maps the listed dialog face names onto installed fonts that
    // can show Chinese text.
    static bool done = false;
    if (done) return;
    done = true;
    const QStringList cjk = {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                             QStringLiteral("DejaVu Sans")};
    for (const char* face : {"宋体", "SimSun", "新宋体", "MS Shell Dlg", "MS Shell Dlg 2",
                             "MS Sans Serif", "System"}) {
        QFont::insertSubstitutions(QString::fromUtf8(face), cjk);
    }
}

void PrepareApplication(const char* exePath)
{
    PrepareFonts();
    QString name = ExeBaseName(exePath);
    if (!name.isEmpty()) QCoreApplication::setApplicationName(name);
    // A name given to the constructor is kept; only an unnamed object takes the executable's name.
    if (g_app && g_app->m_pszAppName == nullptr && !name.isEmpty()) {
        StoredAppName() = FromQt(name);
        g_app->m_pszAppName = StoredAppName().c_str();
    }
    // m_pszExeName takes the executable name whenever it is unset, even when that name is empty.
    if (g_app && g_app->m_pszExeName == nullptr) {
        static std::string exe;
        exe = FromQt(name);
        g_app->m_pszExeName = exe.c_str();
    }
}

int RunApplication(CWinApp* app)
{
    if (app == nullptr) return 1;
    BOOL started = FALSE;
    // A CException* thrown from InitInstance is reported and deleted, and started stays FALSE.
    // ExitInstance then runs, and its result becomes the exit code.
    try {
        started = app->InitInstance();
    } catch (CException* e) {
        e->ReportError(MB_ICONEXCLAMATION);
        e->Delete();
    }
    if (!started) return app->ExitInstance();
    return app->Run();
}

}  // namespace kv::ui

int AfxWinMain(int argc, char** argv)
{
    QApplication application(argc, argv);
    kv::ui::PrepareApplication(argc > 0 ? argv[0] : nullptr);
    return kv::ui::RunApplication(AfxGetApp());
}
