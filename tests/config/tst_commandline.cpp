/*
 * Feeds argument lists to parseCommandLine, versionRequested and usageText and compares the
 * results with fixed expectations. A row of options_data names one config field by a string;
 * options() parses the row's arguments into a fresh OstrelConfig, copies the fields into a map and
 * looks that string up. Both table-driven tests go through Arguments, which turns a QStringList
 * into the count and pointer array that main would get. The rows share no state, so a new option
 * needs its rows here and, for a new field, an entry in the map.
 */
#include <QtTest>

#include "config/commandline.h"
#include "config/ostrelconfig.h"

namespace {

// The arguments as main receives them, the program path first.
struct Arguments
{
    // The pointers in argv lead into storage, so both must live as long as the parser reads them.
    // There is no closing null entry as in main's argv; callers pass argv.size() as the count,
    // program path included.
    explicit Arguments(const QStringList &args)
    {
        storage << "ostrel";
        for (const QString &arg : args)
            storage << arg.toUtf8();
        // A second pass, after storage has its final contents. The loop variable has to be a
        // reference: data() on a copy would point into a buffer that dies at the end of each turn.
        for (QByteArray &arg : storage)
            argv << arg.data();
    }

    QList<QByteArray> storage;
    QVector<char *> argv;
};

// Starts from a default-constructed config, so a field the parser leaves alone comes back with its
// default.
OstrelConfig parsed(const QStringList &args)
{
    Arguments arguments(args);
    OstrelConfig config;
    parseCommandLine(config, arguments.argv.size(), arguments.argv.data());
    return config;
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The field column must match a key of the map in options(); expected holds the value as a
    // QVariant, so that flags, numbers and strings fit one table.
    void options_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");

        QTest::newRow("nothing") << QStringList{} << "logs" << QVariant("NONE");
        QTest::newRow("--help") << QStringList{"--help"} << "help" << QVariant(true);
        QTest::newRow("-h") << QStringList{"-h"} << "help" << QVariant(true);
        QTest::newRow("/?") << QStringList{"/?"} << "help" << QVariant(true);
        // Options match as whole words and with their case: a suffix, a single dash or capitals
        // leave the flag false.
        QTest::newRow("--help=yes ignored") << QStringList{"--help=yes"} << "help" << QVariant(false);
        QTest::newRow("-help ignored") << QStringList{"-help"} << "help" << QVariant(false);
        QTest::newRow("--NOAUTO ignored") << QStringList{"--NOAUTO"} << "noAuto" << QVariant(false);
        QTest::newRow("--logs INFO") << QStringList{"--logs", "INFO"} << "logs" << QVariant("INFO");
        // Levels are case-sensitive too. "info" is not taken for INFO but ends as DEBUG, and so
        // does --logs with no value after it, so a mistyped level logs more, not less.
        QTest::newRow("--logs info") << QStringList{"--logs", "info"} << "logs" << QVariant("DEBUG");
        QTest::newRow("--logs NONE") << QStringList{"--logs", "NONE"} << "logs" << QVariant("NONE");
        QTest::newRow("--logs last") << QStringList{"--logs"} << "logs" << QVariant("DEBUG");
        QTest::newRow("--server") << QStringList{"--server", "10.0.0.1"} << "address" << QVariant("10.0.0.1");
        // With no argument left to read, the address is empty and the parser must not step past
        // the end of argv.
        QTest::newRow("--server last") << QStringList{"--server"} << "address" << QVariant("");
        QTest::newRow("second --server wins") << QStringList{"--server", "a", "--server", "b"} << "address" << QVariant("b");
        // This row and the next parse the same two arguments. The word after --server is taken as
        // the address whatever it looks like, and is then still examined as an option itself, so
        // address becomes "--noauto" and noAuto becomes true.
        QTest::newRow("--server --noauto address") << QStringList{"--server", "--noauto"} << "address" << QVariant("--noauto");
        QTest::newRow("--server --noauto flag") << QStringList{"--server", "--noauto"} << "noAuto" << QVariant(true);
        QTest::newRow("--delay 500") << QStringList{"--delay", "500"} << "delay" << QVariant(500);
        // Zero, text that is no number and a missing value all give 10000, while -5 further down
        // is kept: negative numbers are not replaced.
        QTest::newRow("--delay 0") << QStringList{"--delay", "0"} << "delay" << QVariant(10000);
        QTest::newRow("--delay abc") << QStringList{"--delay", "abc"} << "delay" << QVariant(10000);
        QTest::newRow("--delay last") << QStringList{"--delay"} << "delay" << QVariant(10000);
        QTest::newRow("--delay -5") << QStringList{"--delay", "-5"} << "delay" << QVariant(-5);
        // Blanks around the number are accepted: " 750 " gives 750.
        QTest::newRow("--delay blanks") << QStringList{"--delay", " 750 "} << "delay" << QVariant(750);
        // Unlike --delay, zero is a real value here and must stay 0; text that is no number gives
        // 5. The parser therefore has to tell a failed conversion from a converted zero.
        QTest::newRow("--reconnects 0") << QStringList{"--reconnects", "0"} << "maxReconnects" << QVariant(0);
        QTest::newRow("--reconnects x") << QStringList{"--reconnects", "x"} << "maxReconnects" << QVariant(5);
        QTest::newRow("--reconnects -1") << QStringList{"--reconnects", "-1"} << "maxReconnects" << QVariant(-1);
        QTest::newRow("--reconnects last") << QStringList{"--reconnects"} << "maxReconnects" << QVariant(5);
        QTest::newRow("--noexit") << QStringList{"--noexit"} << "noExit" << QVariant(true);
        QTest::newRow("--noupdate") << QStringList{"--noupdate"} << "noUpdate" << QVariant(true);
        QTest::newRow("--noauto") << QStringList{"--noauto"} << "noAuto" << QVariant(true);
        QTest::newRow("--nodomain") << QStringList{"--nodomain"} << "noDomain" << QVariant(true);
        QTest::newRow("--nomanual") << QStringList{"--nomanual"} << "noManual" << QVariant(true);
        QTest::newRow("--nosave") << QStringList{"--nosave"} << "noSave" << QVariant(true);
        QTest::newRow("--nomonitor") << QStringList{"--nomonitor"} << "noMonitor" << QVariant(true);
        QTest::newRow("--debug") << QStringList{"--debug"} << "debug" << QVariant(true);
        QTest::newRow("--noclose") << QStringList{"--noclose"} << "noClose" << QVariant(true);
        QTest::newRow("--nologout") << QStringList{"--nologout"} << "noLogout" << QVariant(true);
        // Arguments encodes the text as UTF-8, so it comes back unchanged only if the parser
        // decodes argv as UTF-8.
        QTest::newRow("utf-8 value") << QStringList{"--server", "шлюз.local"} << "address" << QVariant("шлюз.local");
    }

    void options()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        const OstrelConfig c = parsed(args);
        const QVariantMap actual{
            {"help", c.help}, {"logs", c.logs}, {"address", c.address}, {"delay", c.delay},
            {"maxReconnects", c.maxReconnects}, {"noExit", c.noExit}, {"noUpdate", c.noUpdate},
            {"noAuto", c.noAuto}, {"noDomain", c.noDomain}, {"noManual", c.noManual},
            {"noSave", c.noSave}, {"noMonitor", c.noMonitor}, {"debug", c.debug},
            {"noClose", c.noClose}, {"noLogout", c.noLogout},
        };
        // value() returns an invalid QVariant for an unknown key; checking first makes a misspelt
        // field name fail here instead of as a puzzling mismatch.
        QVERIFY(actual.contains(field));
        QCOMPARE(actual.value(field), expected);
    }

    // Flags already true before parsing must survive it: the parser may switch flags on, but must
    // not reset those whose options are absent.
    void noOptionSwitchesAFlagOff()
    {
        OstrelConfig config;
        config.noAuto = true;
        config.noClose = true;
        // Writable arrays, because argv takes char * and string literals are const.
        char program[] = "ostrel", server[] = "--server", address[] = "10.0.0.1", save[] = "--nosave";
        char *argv[] = {program, server, address, save};
        parseCommandLine(config, 4, argv);
        QVERIFY(config.noAuto && config.noClose && config.noSave);
    }

    void versionRequested_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("requested");
        QTest::newRow("nothing") << QStringList{} << false;
        QTest::newRow("--version") << QStringList{"--version"} << true;
        QTest::newRow("among other options") << QStringList{"--noauto", "--version", "--debug"} << true;
        // The search looks at the value position as well, just as --noauto is seen after --server
        // in options_data.
        QTest::newRow("as the value of --server") << QStringList{"--server", "--version"} << true;
        QTest::newRow("--VERSION ignored") << QStringList{"--VERSION"} << false;
        QTest::newRow("--version=1 ignored") << QStringList{"--version=1"} << false;
        QTest::newRow("-v ignored") << QStringList{"-v"} << false;
    }

    void versionRequested()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, requested);
        Arguments arguments(args);
        // The leading :: is needed: inside the class the plain name finds this test method, which
        // hides the free function.
        QCOMPARE(::versionRequested(arguments.argv.size(), arguments.argv.data()), requested);
    }

    void usage()
    {
        // Compares the whole text, tabs included, so any change to the help must be repeated here.
        // Accepted options need not be listed: --debug and --reconnects are parsed but do not
        // appear.
        QCOMPARE(usageText(),
                 QString("Usage:\n"
                         "  ostrel.exe [parameters]\n"
                         "Parameters:\n"
                         "  --server (server ip)\t- connect to specified server\n"
                         "  --noexit\t\t- disable 'Quit' menu item\n"
                         "  --nologout\t\t- disable 'Disconnect' menu item\n"
                         "  --noupdate\t\t- disable new version notifications\n"
                         "  --noauto\t\t- disable ip address authorization\n"
                         "  --nodomain\t\t- disable domain authorization\n"
                         "  --nomanual\t\t- disable login/password authorization\n"
                         "  --nosave\t\t- do not save credentials\n"
                         "  --nomonitor\t\t- do not send connections information\n"
                         "  --delay (delay)\t\t- connection monitoring delay in msec\n"
                         "  --logs (level)\t\t- log level: NONE, INFO, DEBUG\n"
                         "  --noclose\t\t- prevent application close on PC blocking\n"
                         "  --version\t\t- show the version and exit\n"
                         "  --help\t\t\t- show this help\n"));
    }
};

// Runs on QCoreApplication, so no display is needed. The moc include below is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
