// Renders the tray menu in each state and every dialog for one brand and language, and saves them
// as PNG files. Run under a display with a tray host (scripts/screenshots does that):
//   ostrel_screenshots OUTPUT_FOLDER SELECTOR
// SELECTOR is the brand and language value the client stores, e.g. en_EN, ru_RU, melvo_MELVO, Ulmar.
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QMenu>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTranslator>
#include <QtTest>

#include "config/ostrelconfig.h"
#include "ui/applicationfont.h"
#include "ui/brand.h"
#include "ui/logindialog.h"
#include "ui/settingsdialog.h"
#include "ui/statisticdialog.h"
#include "ui/systemtray.h"

namespace {

// Gives the shooter the dialog's window, which exists once the dialog has been shown.
template <class D>
class Shot : public D
{
public:
    using D::D;
    // The this-> is required: the base depends on the template parameter, so a bare "view" would
    // not be looked up there.
    QQuickWindow *window() { return this->view.get(); }
};

// Takes the pictures and names their files. A picture that fails is reported and remembered in
// failed, and the run goes on with the next one, so a single run shows every problem.
class Shooter
{
public:
    Shooter(const QString &folder, const QString &selector)
        : folder(folder)
        , suffix(QLatin1Char('_') + selector + QStringLiteral(".png"))
    {
    }

    // Set on failure and not cleared again; main() turns it into the exit code.
    bool failed = false;

    void save(const QImage &image, const QString &name)
    {
        // For the name "login" and the selector en_EN the file is login_en_EN.png in the output
        // folder.
        const QString path = folder + QLatin1Char('/') + name + suffix;
        if (image.isNull() || !image.save(path)) {
            qWarning().noquote() << "Cannot make" << path;
            failed = true;
            return;
        }
        qInfo().noquote() << "Wrote" << path;
    }

    template <class D>
    void shoot(Shot<D> &dialog, const QString &name)
    {
        // Shown before window() is used, as the window doesn't exist earlier.
        dialog.show();
        if (!QTest::qWaitForWindowExposed(dialog.window())) {
            qWarning().noquote() << "Window not shown:" << name;
            failed = true;
            return;
        }
        QTest::qWait(200); // controls finish their entry transitions
        // Grabs what the window has rendered, which is why it must be exposed and its transitions
        // over.
        save(dialog.window()->grabWindow(), name);
        dialog.hide();
    }

    // The screen around the tray icon with its menu open, as a user sees it. The picture is taken
    // by ImageMagick's import: a grab through Qt leaves out the icon that the tray host embeds.
    void shootTrayMenu(SystemTray &tray, const QString &name)
    {
        // Relies on SystemTray having the icon among its child objects and on the menu being set
        // as the icon's context menu.
        auto *icon = tray.findChild<QSystemTrayIcon *>();
        QMenu *menu = icon->contextMenu();
        QTest::qWait(300); // the tray host embeds the icon
        const QRect iconArea = icon->geometry();
        // popup() returns at once, unlike exec(), so the code below can run while the menu is
        // open. If the icon's place is unknown, the menu opens at a fixed point instead.
        menu->popup(iconArea.isValid() ? iconArea.bottomLeft() : QPoint(1000, 30));
        if (!QTest::qWaitForWindowExposed(menu->windowHandle())) {
            qWarning().noquote() << "Menu not shown:" << name;
            failed = true;
            return;
        }
        QTest::qWait(300);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // Covers the menu and the icon with a margin, cut to the screen so that the crop has no
        // part outside it. A menu of 200x300 at 1000,30 alone gives 280x330 at 960,20.
        const QRect area = menu->geometry().united(iconArea).adjusted(-40, -10, 40, 20) & screen;
        // import crops in the display's pixels, Qt's geometry is in scaled ones.
        const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
        // At a ratio of 2, an area of 280x330 at 960,20 becomes the crop 560x660+1920+40.
        const QRect pixels(qRound(area.x() * ratio), qRound(area.y() * ratio), qRound(area.width() * ratio),
                           qRound(area.height() * ratio));
        const QString path = folder + QLatin1Char('/') + name + suffix;
        const QString crop = QStringLiteral("%1x%2+%3+%4").arg(pixels.width()).arg(pixels.height()).arg(pixels.x()).arg(pixels.y());
        // Blocks until import has ended, so the menu is still open while the screen is read. The
        // status is negative when import can't be started or crashes, and otherwise its exit code.
        const int status = QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                                     QStringLiteral("-crop"), crop, path});
        if (status != 0) {
            qWarning().noquote() << "Cannot make" << path;
            failed = true;
        } else {
            qInfo().noquote() << "Wrote" << path;
        }
        menu->hide();
    }

private:
    QString folder;
    QString suffix;
};

} // namespace

int main(int argc, char *argv[])
{
    // Has an effect only when set before the application object is constructed.
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    // Between two pictures no window is open, and that must not count as a reason to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    // Checked after QApplication has removed the options it handles itself, such as -platform,
    // from argc; the program name and two arguments remain.
    if (argc != 3) {
        qWarning("usage: ostrel_screenshots OUTPUT_FOLDER SELECTOR");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const LocaleChoice choice = localeChoiceFor(QString::fromLocal8Bit(argv[2]));
    if (!QDir().mkpath(folder)) {
        qWarning().noquote() << "Cannot create" << folder;
        return 1;
    }

    QTranslator translator;
    // Only a warning: the pictures are still made, with the untranslated source texts, and the
    // exit code doesn't change.
    if (!translator.load(choice.translationFile))
        qWarning().noquote() << "Cannot load" << choice.translationFile;
    // Installed before the first dialog is created, so that texts translated during construction
    // are covered too.
    QCoreApplication::installTranslator(&translator);
    setApplicationFont();

    // File names use the selector from the resolved choice, which is also what goes into the
    // configuration, and not the raw argument.
    Shooter shooter(folder, choice.selector);
    OstrelConfig config;
    config.locale = choice.selector;
    config.address = QStringLiteral("127.0.0.1");
    config.logs = QStringLiteral("DEBUG");

    {
        // Each dialog lives in a block of its own, so it is destroyed before the next one is
        // created. This one is shot twice: first with empty fields, then with a login and password
        // filled in.
        Shot<LoginDialog> login(QStringLiteral("qrc:/loginDialog.qml"));
        login.fill(QString(), QString(), true, choice.selector);
        shooter.shoot(login, QStringLiteral("login_empty"));
        login.setLogin(QStringLiteral("ivan.petrov"));
        login.setPassword(QStringLiteral("secret"));
        shooter.shoot(login, QStringLiteral("login"));
    }
    {
        Shot<SettingsDialog> settings(QStringLiteral("qrc:/settingsDialog.qml"));
        settings.load(config);
        settings.onBlockSwitch(); // the restart hint, as after one click on "Close on block"
        shooter.shoot(settings, QStringLiteral("settings"));
    }
    {
        // Two members that the administrator locked.
        Shot<SettingsDialog> settings(QStringLiteral("qrc:/settingsDialog.qml"));
        // A copy, because config is used again below for the statistics and the tray, which must
        // not get the locks or the changed noClose.
        OstrelConfig locked = config;
        // The "locked" array lists members by name; here these are the address and the noClose
        // switch set below.
        locked.administratorSettings.insert(QStringLiteral("locked"), QJsonArray{QStringLiteral("address"), QStringLiteral("noClose")});
        locked.noClose = true;
        settings.load(locked);
        shooter.shoot(settings, QStringLiteral("settings_locked"));
    }
    {
        Shot<StatisticDialog> statistics(QStringLiteral("qrc:/statisticDialog.qml"));
        statistics.setStatusText(QCoreApplication::translate("Ostrel", "Connected to: "));
        statistics.setServerText(config.address);
        const struct {
            const char *name;
            double percent;
            double bytes;
        } shots[] = {{"statistics_0", 0, 0}, {"statistics_45.5", 45.5, 1.5e9}, {"statistics_95", 95, 987.6e12}};
        for (const auto &shot : shots) {
            // The shorter periods are fractions of the month. For 1.5e9 bytes the day gets 5e7 and
            // 5e6, the week 3.75e8 and 3.75e7, and the month 1.5e9 and 1.5e8, all with the same
            // percentage.
            statistics.setDayStatistic(shot.bytes / 30, shot.bytes / 300, shot.percent);
            statistics.setWeekStatistic(shot.bytes / 4, shot.bytes / 40, shot.percent);
            statistics.setMonthStatistic(shot.bytes, shot.bytes / 10, shot.percent);
            shooter.shoot(statistics, QLatin1String(shot.name));
        }
        // The figures of the last row stay in place; only the server text changes, to show how the
        // dialog copes with a long name.
        statistics.setServerText(QStringLiteral("authorization-gateway.branch-office.example.org"));
        shooter.shoot(statistics, QStringLiteral("statistics_long_server"));
        // Uses the same translation context as the "Connected to: " text above, so both come from
        // the installed translation.
        statistics.setStatusText(QCoreApplication::translate("Ostrel", "Disconnected"));
        statistics.setServerText(QString());
        shooter.shoot(statistics, QStringLiteral("statistics_disconnected"));
    }
    {
        Shot<Dialog> download(QStringLiteral("qrc:/downloadDialog.qml"));
        // Sets the bar directly to 45 percent, so a half-way state can be pictured without a
        // download. The item is looked up by name before the dialog is shown.
        download.findItem(QStringLiteral("downloadProgressBar"))->setProperty("value", 0.45);
        shooter.shoot(download, QStringLiteral("download"));
    }

    // The last two rows share one connection state and differ only in noLogout, so their pictures
    // show what that setting does to the menu.
    const struct {
        const char *name;
        ConnectionState state;
        bool noLogout;
    } trayStates[] = {{"tray_disconnected", Disconnected, false},
                      {"tray_connected", Connected, false},
                      {"tray_logged", LoggedByIp, false},
                      {"tray_logged_nologout", LoggedByIp, true}};
    for (const auto &step : trayStates) {
        // A new tray for each row, so nothing carries over from the state before; the old icon
        // goes away at the end of the round.
        SystemTray tray;
        // Written in every round, so the value left in config by the previous row has no effect.
        config.noLogout = step.noLogout;
        tray.applySettings(config);
        tray.onConnectionStateChanged(step.state);
        shooter.shootTrayMenu(tray, QLatin1String(step.name));
    }

    // Exit codes: 0 when every picture was made, 1 when one failed or the folder couldn't be
    // created, 2 for wrong arguments.
    return shooter.failed ? 1 : 0;
}
