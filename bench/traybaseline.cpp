// The smallest Qt program with what the client shows: a tray icon and a Qt Quick window with a
// rectangle. The footprint benchmark compares the client's start-up and memory with it.

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QQuickView>
#include <QSystemTrayIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    QPixmap picture(16, 16);
    picture.fill(Qt::darkCyan);
    QPainter(&picture).fillRect(4, 4, 8, 8, Qt::white);
    QSystemTrayIcon trayIcon{QIcon(picture)};
    trayIcon.show();

    QQuickView view(QUrl(QStringLiteral("qrc:/traybaseline.qml")));
    view.show();

    return QApplication::exec();
}
