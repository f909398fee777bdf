// A Qt plugin that the start benchmark loads into the program it times
// (QT_QPA_GENERIC_PLUGINS=showprobe): the process ends the moment its first
// window is exposed, so the time from start to exit is the time to a shown
// window. Nothing of it is built into the program itself.
#include <QGenericPlugin>
#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>

namespace {

class ShownProbe : public QObject {
protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Expose && object->isWindowType() &&
            static_cast<QWindow*>(object)->isExposed())
            std::_Exit(0);
        return false;
    }
};

}  // namespace

class ShowProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "show_probe.json")

public:
    QObject* create(const QString&, const QString&) override
    {
        auto* probe = new ShownProbe;
        QCoreApplication::instance()->installEventFilter(probe);
        return probe;
    }
};

#include "show_probe.moc"
