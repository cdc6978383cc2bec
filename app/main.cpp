#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QThread>
#include <QTranslator>
#include <cstdio>
#include <memory>

#include "app/displaycheck.h"
#include "app/ostrel.h"
#include "app/singleinstance.h"
#include "common/version.h"
#include "config/commandline.h"
#include "config/logger.h"
#include "config/ostrelconfig.h"
#include "config/settingslayers.h"
#include "os/networkchangewatcher.h"
#include "os/oseventcontroller.h"
#include "os/sleepwatcher.h"
#include "ui/applicationfont.h"
#include "ui/brand.h"
#include "ui/screenreaderbridge.h"
#include "ui/trayavailability.h"

namespace {

// A client started with the desktop session often comes up before the panel that hosts the tray;
// either kind of tray (XEmbed, or a StatusNotifierItem watcher) ends the wait.
constexpr int TrayWaitMs = 30000;

bool waitForSystemTray()
{
    bool ok = false;
    const int testWait = qEnvironmentVariableIntValue("OSTREL_TRAY_WAIT_MS", &ok);
    const int wait = ok && testWait >= 0 ? testWait : TrayWaitMs;
    QElapsedTimer timer;
    timer.start();
    while (!systemTrayAvailable()) {
        if (timer.elapsed() >= wait)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        QThread::msleep(100);
    }
    return true;
}

QString translated(const char *text)
{
    return QCoreApplication::translate("QObject", text);
}

// The windows' picture and font. Given once the tray icon shows, so that neither delays it: the
// tray's own window would be the first to carry the 500-pixel picture to the display. A message
// box that comes before gets them first.
void dressWindows()
{
    static bool dressed = false;
    if (dressed)
        return;
    dressed = true;
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/files/resources/ostrel_logo.png")));
    setApplicationFont();
}

bool helpRequested(int argc, char **argv)
{
    OstrelConfig options;
    parseCommandLine(options, argc, argv);
    return options.help;
}

// The usage text on standard output, in the language the client would use, for a terminal.
void printUsage()
{
    QTranslator translator;
    translator.load(localeChoiceFor(QLocale::system().name(), QCoreApplication::applicationName()).translationFile);
    QCoreApplication::installTranslator(&translator);
    std::fputs(usageText().toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    QCoreApplication::removeTranslator(&translator);
}

} // namespace

int main(int argc, char *argv[])
{
    // Before anything is created: an update tries a downloaded client this way while the old one runs.
    if (versionRequested(argc, argv)) {
        std::printf("%s\n", APP_VERSION);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }

    // Qt aborts without a display; a terminal gets the usage text or one line instead.
    const bool help = helpRequested(argc, argv);
    const QString noDisplay = prepareDisplay(argc, argv);
    if (!noDisplay.isEmpty()) {
        if (help) {
            QCoreApplication terminal(argc, argv);
            printUsage();
            return 0;
        }
        std::fprintf(stderr, "%s\n", noDisplay.toLocal8Bit().constData());
        return 1;
    }

    SingleInstance instance;

    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    prepareScreenReaderBridge();
    if (help)
        printUsage();

    // A second start shows the running client; the box is for a client that cannot be reached.
    if (instance.anotherIsRunning()) {
        if (instance.askRunningToShow())
            return 1;
        dressWindows();
        QMessageBox::critical(nullptr, translated("Ostrel warning"), translated("Ostrel is already running"));
        return 1;
    }

    OstrelConfig config;
    const QString configWarning = loadConfig(config);
    parseCommandLine(config, argc, argv);
    const QStringList lockedOverrides = enforceLockedMembers(config);

    QString loggerError;
    Logger logger(config, loggerError);
    if (!loggerError.isEmpty()) {
        std::fprintf(stderr, "%s\n", loggerError.toLocal8Bit().constData());
        dressWindows();
        QMessageBox::warning(nullptr, translated("Ostrel warning"), loggerError);
    }
    logger.logBlock(QStringLiteral("Config: "), configDump(config), QtDebugMsg);
    if (!configWarning.isEmpty())
        logger.log(configWarning, QtWarningMsg);
    for (const QString &line : lockedOverrides)
        logger.log(line, QtDebugMsg);
    logger.log(QStringLiteral("Logger loaded"), QtInfoMsg);
    logger.log(QCoreApplication::arguments().join(QLatin1Char(' ')), QtInfoMsg);
    if (!instance.problem().isEmpty())
        logger.log(instance.problem(), QtWarningMsg);

    QTranslator translator;
    const LocaleChoice choice = localeChoiceFor(QLocale::system().name(), QCoreApplication::applicationName());
    translator.load(choice.translationFile);
    config.locale = choice.selector;
    logger.log(QStringLiteral("Locale set to ") + config.locale, QtInfoMsg);

    if (!waitForSystemTray()) {
        dressWindows();
        QMessageBox::critical(nullptr, translated("ostrel"), translated("I couldn't detect any system tray on this system."));
        return 1;
    }
    QCoreApplication::installTranslator(&translator);
    logger.log(QStringLiteral("Translation loaded"), QtInfoMsg);

    if (config.help) {
        dressWindows();
        QMessageBox::warning(nullptr, translated("Ostrel warning"), usageText());
    }

    Ostrel ostrel;
    ostrel.setLogger(&logger);
    ostrel.start(config);
    dressWindows();
    QObject::connect(&instance, &SingleInstance::showRequested, &ostrel, [&logger, &ostrel] {
        logger.log(QStringLiteral("Another start of the client asked for this one's window"), QtInfoMsg);
        ostrel.onTrayStatistic();
    });
    const QString listenProblem = instance.listen();
    if (!listenProblem.isEmpty())
        logger.log(listenProblem, QtWarningMsg);

    // With closing on a lock switched off, the end of the session still logs out and saves.
    const auto sessionListener = createEventController(nullptr, &app, [&ostrel] { ostrel.closeApplication(); }, &logger);
    if (config.noClose)
        sessionListener->watchSessionEnd();
    else
        sessionListener->registerEventListener();

    // Sleep, resume and network changes are followed whatever "Close on block" says.
    const auto sleepWatcher = createSleepWatcher();
    sleepWatcher->setLogger(&logger);
    QObject::connect(sleepWatcher.get(), &SleepWatcher::sleeping, &ostrel, &Ostrel::onSystemSleep);
    QObject::connect(sleepWatcher.get(), &SleepWatcher::resumed, &ostrel, &Ostrel::onSystemResume);
    sleepWatcher->start();
    const auto networkWatcher = createNetworkChangeWatcher();
    networkWatcher->setLogger(&logger);
    QObject::connect(networkWatcher.get(), &NetworkChangeWatcher::changed, &ostrel, &Ostrel::onNetworkChanged);
    networkWatcher->start();

    const int result = QApplication::exec();
    return result;
}
