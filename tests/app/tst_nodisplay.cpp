/*
 * Runs the built client as a child process with the display variables of the test run removed,
 * then checks its exit code, its two output streams and what it left on disk. Each row of the data
 * table gives the arguments, the platform and display to put back, and the expected outcome; a
 * single test body checks them all. Help and version must succeed whatever the display, while a
 * real start must end with code 1 and one line of explanation.
 */
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The client started from a terminal with no display: over SSH, from a service, by a script.
class TestNoDisplay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An empty output or error means that the stream must stay empty; otherwise output is how
    // standard output must begin and error is a text standard error must contain. An empty
    // platform or display leaves that variable unset.
    void answersWithoutAborting_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("display");
        QTest::newRow("help") << QStringList{"--help"} << "" << 0 << "Usage:\n" << "" << "";
        QTest::newRow("help among options") << QStringList{"--server", "10.0.0.1", "-h"} << "" << 0 << "Usage:\n" << "" << "";
        QTest::newRow("version") << QStringList{"--version"} << "" << 0 << "4.9.1.0\n" << "" << "";
        QTest::newRow("start") << QStringList{"--server", "127.0.0.79"} << "" << 1 << "" << "no display" << "";
        QTest::newRow("start on X11 asked for") << QStringList{} << "xcb" << 1 << "" << "no display" << "";
        QTest::newRow("start on Wayland asked for") << QStringList{} << "wayland" << 1 << "" << "no display" << "";
        // A display named in the environment that nothing answers on: a closed session, a stale variable.
        QTest::newRow("help, dead X11") << QStringList{"--help"} << "" << 0 << "Usage:\n" << "" << "DISPLAY=:7777";
        QTest::newRow("start, dead X11") << QStringList{} << "" << 1 << "" << "X11 display :7777 does not answer" << "DISPLAY=:7777";
        QTest::newRow("help, dead Wayland") << QStringList{"--help"} << "" << 0 << "Usage:\n" << "" << "WAYLAND_DISPLAY=nosuch";
        QTest::newRow("start, dead Wayland") << QStringList{} << "" << 1 << "" << "Wayland display nosuch does not answer"
                                             << "WAYLAND_DISPLAY=nosuch";
    }

    void answersWithoutAborting()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, platform);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        QFETCH(QString, error);
        QFETCH(QString, display);
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        if (!platform.isEmpty())
            environment.insert("QT_QPA_PLATFORM", platform);
        // Splits at the first '=': "DISPLAY=:7777" gives the name DISPLAY and the value ":7777".
        if (!display.isEmpty())
            environment.insert(display.section('=', 0, 0), display.section('=', 1));
        environment.insert("XDG_CONFIG_HOME", home.path());
        environment.insert("LC_ALL", "C.UTF-8");
        QProcess client;
        client.setProcessEnvironment(environment);
        client.start(OSTREL_EXECUTABLE, arguments);
        // False if the client did not start or still runs after 20 seconds, so a hang fails here.
        QVERIFY(client.waitForFinished(20000));
        const QString standardOutput = QString::fromUtf8(client.readAllStandardOutput());
        const QString standardError = QString::fromUtf8(client.readAllStandardError());
        // Comes before the exit code, which means nothing after a crash or an abort.
        QCOMPARE(client.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.exitCode(), exitCode);
        QVERIFY2(output.isEmpty() ? standardOutput.isEmpty() : standardOutput.startsWith(output), qPrintable(standardOutput));
        if (output == "Usage:\n")
            QVERIFY(standardOutput.contains("  --server (server ip)\t- connect to specified server\n"));
        if (error.isEmpty()) {
            QCOMPARE(standardError, QString());
        } else {
            QVERIFY2(standardError.contains(error), qPrintable(standardError));
            // One newline, and that at the end: the message is a single line with nothing printed
            // around it.
            QCOMPARE(standardError.count('\n'), 1);
            QVERIFY(standardError.endsWith('\n'));
        }
        QVERIFY2(QDir(home.path()).isEmpty(), "nothing is written");
    }
};

QTEST_GUILESS_MAIN(TestNoDisplay)
#include "tst_nodisplay.moc"
