// The yardstick of the start benchmark: a plain Qt dialog with the main
// dialog's controls (two labels, a disk list, a file field, Make, Open, the
// "Yes" box, a logo and the Help menu) and nothing behind them.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle("OrvaldeMaker");
    dialog.setFixedSize(440, 300);
    auto place = [&](QWidget* widget, int x, int y, int w, int h) { widget->setGeometry(x, y, w, h); };
    auto* menu = new QMenuBar(&dialog);
    QMenu* help = menu->addMenu("Help");
    help->addAction("Language");
    help->addAction("Version");
    help->addAction("Update");
    place(menu, 0, 0, 440, 22);
    place(new QLabel("Choose disk：", &dialog), 44, 80, 80, 16);
    auto* disks = new QComboBox(&dialog);
    disks->setEditable(true);
    disks->addItem("SD-card1:D");
    place(disks, 130, 76, 120, 22);
    place(new QLabel("To Partition and Format SD-card:", &dialog), 44, 150, 190, 16);
    place(new QCheckBox("Yes", &dialog), 240, 148, 60, 20);
    place(new QLabel("Choose your bin files:", &dialog), 44, 210, 130, 16);
    place(new QLineEdit(&dialog), 44, 230, 330, 22);
    place(new QPushButton("Open", &dialog), 385, 230, 40, 22);
    place(new QPushButton("Make", &dialog), 282, 262, 75, 24);
    QPixmap logo(105, 44);
    logo.fill(Qt::darkBlue);
    auto* picture = new QLabel(&dialog);
    picture->setPixmap(logo);
    place(picture, 333, 24, 105, 44);
    dialog.show();
    return application.exec();
}
