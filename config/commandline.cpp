#include "config/commandline.h"

#include <QCoreApplication>
#include <cstring>

#include "config/ostrelconfig.h"

namespace {

int numberOr(const QString &text, int fallback, bool zeroFallsBack)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || (zeroFallsBack && value == 0))
        return fallback;
    return value;
}

QString tr(const char *text)
{
    return QCoreApplication::translate("QObject", text);
}

} // namespace

void parseCommandLine(OstrelConfig &config, int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromUtf8(argv[i]);
        // A value argument is visited again like any other argument.
        const bool hasValue = i + 1 < argc;
        const QString value = hasValue ? QString::fromUtf8(argv[i + 1]) : QString();

        if (arg == QLatin1String("--help") || arg == QLatin1String("-h") || arg == QLatin1String("/?")) {
            config.help = true;
        } else if (arg == QLatin1String("--logs")) {
            const bool known = value == QLatin1String("NONE") || value == QLatin1String("INFO")
                || value == QLatin1String("DEBUG");
            config.logs = known ? value : QStringLiteral("DEBUG");
        } else if (arg == QLatin1String("--server")) {
            config.address = value;
        } else if (arg == QLatin1String("--delay")) {
            config.delay = numberOr(value, 10000, true);
        } else if (arg == QLatin1String("--noexit")) {
            config.noExit = true;
        } else if (arg == QLatin1String("--noupdate")) {
            config.noUpdate = true;
        } else if (arg == QLatin1String("--noauto")) {
            config.noAuto = true;
        } else if (arg == QLatin1String("--nodomain")) {
            config.noDomain = true;
        } else if (arg == QLatin1String("--nomanual")) {
            config.noManual = true;
        } else if (arg == QLatin1String("--nosave")) {
            config.noSave = true;
        } else if (arg == QLatin1String("--nomonitor")) {
            config.noMonitor = true;
        } else if (arg == QLatin1String("--debug")) {
            config.debug = true;
        } else if (arg == QLatin1String("--noclose")) {
            config.noClose = true;
        } else if (arg == QLatin1String("--nologout")) {
            config.noLogout = true;
        } else if (arg == QLatin1String("--reconnects")) {
            config.maxReconnects = numberOr(value, 5, false);
        }
    }
}

bool versionRequested(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0)
            return true;
    }
    return false;
}

QString usageText()
{
    static const struct {
        const char *fixed;
        const char *text;
    } lines[] = {
        {"", QT_TRANSLATE_NOOP("QObject", "Usage:")},
        {"", QT_TRANSLATE_NOOP("QObject", "  ostrel.exe [parameters]")},
        {"", QT_TRANSLATE_NOOP("QObject", "Parameters:")},
        {"  --server (server ip)\t- ", QT_TRANSLATE_NOOP("QObject", "connect to specified server")},
        {"  --noexit\t\t- ", QT_TRANSLATE_NOOP("QObject", "disable 'Quit' menu item")},
        {"  --nologout\t\t- ", QT_TRANSLATE_NOOP("QObject", "disable 'Disconnect' menu item")},
        {"  --noupdate\t\t- ", QT_TRANSLATE_NOOP("QObject", "disable new version notifications")},
        {"  --noauto\t\t- ", QT_TRANSLATE_NOOP("QObject", "disable ip address authorization")},
        {"  --nodomain\t\t- ", QT_TRANSLATE_NOOP("QObject", "disable domain authorization")},
        {"  --nomanual\t\t- ", QT_TRANSLATE_NOOP("QObject", "disable login/password authorization")},
        {"  --nosave\t\t- ", QT_TRANSLATE_NOOP("QObject", "do not save credentials")},
        {"  --nomonitor\t\t- ", QT_TRANSLATE_NOOP("QObject", "do not send connections information")},
        {"  --delay (delay)\t\t- ", QT_TRANSLATE_NOOP("QObject", "connection monitoring delay in msec")},
        {"  --logs (level)\t\t- ", QT_TRANSLATE_NOOP("QObject", "log level: NONE, INFO, DEBUG")},
        {"  --noclose\t\t- ", QT_TRANSLATE_NOOP("QObject", "prevent application close on PC blocking")},
        {"  --version\t\t- ", QT_TRANSLATE_NOOP("QObject", "show the version and exit")},
        {"  --help\t\t\t- ", QT_TRANSLATE_NOOP("QObject", "show this help")},
    };
    QString text;
    for (const auto &line : lines)
        text += QLatin1String(line.fixed) + tr(line.text) + QLatin1Char('\n');
    return text;
}
