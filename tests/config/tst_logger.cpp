/*
 * Runs Logger against real files and reads them back to check line format, level filter, escaping,
 * folder creation and size limits. Before each test function and data row, init() empties the
 * client folder, so what a test finds there is its own. The usual path is an OstrelConfig with a
 * level, a Logger built on it with an error string, some log() calls, then linesOf() on
 * filePath(). An empty error means that construction went well.
 */
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include "config/logger.h"
#include "config/ostrelconfig.h"

namespace {

// A file that can't be opened gives an empty list, the same as an empty file. Dropping empty parts
// removes the one after the last line break, so line counts are exact, but blank lines go
// unnoticed too.
QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class TestLogger : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Deletes everything under clientFolder(), then makes the bare folder again. The logs folder
    // is not made here, so its presence later shows that a Logger created it.
    void init()
    {
        QDir(clientFolder()).removeRecursively();
        QVERIFY(QDir().mkpath(clientFolder()));
    }

    void format_data()
    {
        // The message type travels as an int and is cast back in format(), so the column needs no
        // metatype for the enum.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("line");
        QTest::newRow("debug") << int(QtDebugMsg) << "2026-03-04 05:06:07.089 - DBG - text";
        QTest::newRow("warning") << int(QtWarningMsg) << "2026-03-04 05:06:07.089 - WRN - text";
        QTest::newRow("critical") << int(QtCriticalMsg) << "2026-03-04 05:06:07.089 - CRT - text";
        QTest::newRow("fatal") << int(QtFatalMsg) << "2026-03-04 05:06:07.089 - FTL - text";
        QTest::newRow("info") << int(QtInfoMsg) << "2026-03-04 05:06:07.089 - INF - text";
    }

    void format()
    {
        QFETCH(int, kind);
        QFETCH(QString, line);
        // Single digits show the padding: month 3 becomes 03 and 89 milliseconds become 089.
        const QDateTime time(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
        QCOMPARE(Logger::formatLine(time, QtMsgType(kind), "text"), line);
    }

    void fileNamedByLocalTime()
    {
        QCOMPARE(Logger::fileNameFor(QDateTime(QDate(2026, 12, 1), QTime(23, 4, 5))), QString("2026-12-01_23-04-05.txt"));
        OstrelConfig config;
        config.logs = "DEBUG";
        QString error;
        const QDateTime before = QDateTime::currentDateTime();
        Logger logger(config, error);
        QCOMPARE(error, QString());
        const QString name = QFileInfo(logger.filePath()).fileName();
        // absolutePath() has no trailing slash while logsFolder() ends with one, hence the added
        // "/".
        QCOMPARE(QFileInfo(logger.filePath()).absolutePath() + "/", Logger::logsFolder());
        // chopped(4) takes off ".txt", leaving the time stamp alone.
        const QDateTime stamped = QDateTime::fromString(name.chopped(4), "yyyy-MM-dd_hh-mm-ss");
        QVERIFY(stamped.isValid());
        // The name holds whole seconds, so it can lie just before the time taken above:
        // 12:00:00.900 is named 12-00-00. Two seconds cover this and a slow start.
        QVERIFY(qAbs(stamped.secsTo(before)) <= 2);
    }

    void levelFilter_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QStringList>("tags");
        QTest::newRow("DEBUG") << "DEBUG" << QStringList{"DBG", "WRN", "CRT", "INF"};
        // INFO is no threshold: it passes info messages alone and drops even warnings and critical
        // ones.
        QTest::newRow("INFO") << "INFO" << QStringList{"INF"};
        QTest::newRow("other value acts as DEBUG") << "VERBOSE" << QStringList{"DBG", "WRN", "CRT", "INF"};
    }

    void levelFilter()
    {
        QFETCH(QString, level);
        QFETCH(QStringList, tags);
        OstrelConfig config;
        config.logs = level;
        QString error;
        Logger logger(config, error);
        logger.log("d", QtDebugMsg);
        logger.log("w", QtWarningMsg);
        logger.log("c", QtCriticalMsg);
        logger.log("i", QtInfoMsg);
        QStringList written;
        // The tag starts at 26: the stamp takes 23 characters and " - " another 3.
        for (const QString &line : linesOf(logger.filePath()))
            written << line.mid(26, 3);
        QCOMPARE(written, tags);
    }

    // The logger follows changes made to the config after construction, with no call to tell it.
    // The config must therefore outlive the logger, which declaring it first ensures.
    void levelIsReadOnEveryLine()
    {
        OstrelConfig config;
        config.logs = "DEBUG";
        QString error;
        Logger logger(config, error);
        logger.log("first", QtDebugMsg);
        config.logs = "NONE";
        logger.log("dropped", QtInfoMsg);
        config.logs = "INFO";
        logger.log("dropped too", QtDebugMsg);
        logger.log("second", QtInfoMsg);
        const QStringList lines = linesOf(logger.filePath());
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].endsWith(" - DBG - first"));
        QVERIFY(lines[1].endsWith(" - INF - second"));
    }

    // The level stays at its default here. Having no file is not an error: the error string and
    // the path are both empty, and not even the folder is made.
    void noneOpensNoFile()
    {
        OstrelConfig config;
        QString error;
        Logger logger(config, error);
        logger.log("x", QtInfoMsg);
        QCOMPARE(error, QString());
        QVERIFY(logger.filePath().isEmpty());
        QVERIFY(!QDir(Logger::logsFolder()).exists());
    }

    // The client's own block: one stamp, a tab-led line per item, and an item's line break escaped.
    void blockHasOneStamp()
    {
        OstrelConfig config;
        config.logs = "DEBUG";
        QString error;
        Logger logger(config, error);
        // The second item carries a break followed by what looks like a stamped line. Heading and
        // two items make 3 lines; an unescaped break would make a fourth.
        logger.logBlock("Config: ", {"noAuto: false", "address: 1\n2026-01-01 00:00:00.000 - DBG - x"}, QtDebugMsg);
        const QStringList lines = linesOf(logger.filePath());
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].endsWith(" - DBG - Config: "));
        QCOMPARE(lines[1], QString("\tnoAuto: false"));
        QCOMPARE(lines[2], QString("\taddress: 1\\n2026-01-01 00:00:00.000 - DBG - x"));
    }

    // A fresh account has no client folder yet.
    void logsFolderIsMadeWithItsParents()
    {
        // Undoes what init() has just made, parents included, so the logger must create the whole
        // path.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).removeRecursively();
        OstrelConfig config;
        config.logs = "DEBUG";
        QString error;
        Logger logger(config, error);
        QCOMPARE(error, QString());
        logger.log("first line", QtInfoMsg);
        // value(0) gives an empty string for an empty list, so a missing line fails the check
        // instead of reading out of range.
        QVERIFY(linesOf(logger.filePath()).value(0).endsWith(" - INF - first line"));
    }

    void logsFolderThatCannotBeMadeIsNamedWithTheReason()
    {
        QDir(clientFolder()).removeRecursively();
        // A plain file takes the client folder's place; chopped(1) removes the trailing slash to
        // get its name. Creating a folder below it then fails with the system's "Not a directory",
        // whatever rights the user has.
        QFile blocker(clientFolder().chopped(1));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        OstrelConfig config;
        config.logs = "DEBUG";
        QString error;
        Logger logger(config, error);
        QCOMPARE(error, "Can't create logs folder " + Logger::logsFolder() + " (Not a directory). Logging into file is disabled");
        QVERIFY(logger.filePath().isEmpty());
        // Logging without a file must simply do nothing.
        logger.log("nowhere", QtInfoMsg);
        // The next init() could not make the client folder while a file holds its name.
        QVERIFY(blocker.remove());
    }

    void serverTextIsMadeSafe_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "Success auth by IP-address: 10.0.0.1" << "Success auth by IP-address: 10.0.0.1";
        QTest::newRow("forged line") << "ip: 1\n2026-01-01 00:00:00.000 - DBG - Close application"
                                     << "ip: 1\\n2026-01-01 00:00:00.000 - DBG - Close application";
        // A lone carriage return becomes \r, but the pair \r\n becomes a single \n.
        QTest::newRow("carriage return") << "a\rb\r\nc" << "a\\rb\\nc";
        // Tabs pass unchanged; the break before the tab and the one at the end are both escaped.
        QTest::newRow("line break before a tab") << "ip: 1\n\t2026-12-17 15:00:00.000 - INF - Success auth by login/pass: admin\n"
                                                 << "ip: 1\\n\t2026-12-17 15:00:00.000 - INF - Success auth by login/pass: admin\\n";
        // Backslashes are doubled so that a literal \n in the message can't be confused with an
        // escaped line break.
        QTest::newRow("backslash") << "a\\nb\\" << "a\\\\nb\\\\";
        QTest::newRow("invisible and direction marks") << QString::fromUtf8("a\u200eb\u200fc\u061cd\ufeffe")
                                                       << "a\\u200eb\\u200fc\\u061cd\\ufeffe";
        QTest::newRow("escape and bell") << QString("a\x1b[2Jb\x07") << "a\\x1b[2Jb\\x07";
        QTest::newRow("line separator and bidi") << QString::fromUtf8("a\u2028b\u202ec") << "a\\u2028b\\u202ec";
        // The first 1024 characters stay and the rest is counted: 5000 - 1024 = 3976.
        QTest::newRow("long") << QString(5000, 'x') << QString(1024, 'x') + " [3976 more characters cut]";
    }

    void serverTextIsMadeSafe()
    {
        QFETCH(QString, message);
        QFETCH(QString, written);
        QCOMPARE(Logger::safeMessage(message), written);
    }

    // A reply whose address holds a line break and a date, and one of 900 KB, as a server sends them.
    void serverCannotForgeLinesNorFloodOneLine()
    {
        OstrelConfig config;
        config.logs = "DEBUG";
        QString error;
        Logger logger(config, error);
        logger.log("Success auth by IP-address: 1.2.3.4\n2026-01-01 00:00:00.000 - DBG - Close application", QtInfoMsg);
        logger.log("Success auth by IP-address: " + QString(900 * 1024, '9'), QtInfoMsg);
        const QStringList lines = linesOf(logger.filePath());
        QCOMPARE(lines.size(), 2);
        // The long message comes to 1085 characters: 32 for stamp and tag, 1024 kept and 29 for
        // the note on the cut.
        for (const QString &line : lines)
            QVERIFY2(line.size() < 1200, qPrintable(QString::number(line.size())));
        QVERIFY(lines[1].endsWith(" more characters cut]"));
    }

    // The oldest files go first; the file being written stays, and a full one is followed by another.
    void folderKeepsWithinItsLimit()
    {
        QVERIFY(QDir().mkpath(Logger::logsFolder()));
        const QDateTime old = QDateTime::currentDateTime().addDays(-3);
        QStringList planted;
        for (int i = 0; i < 5; ++i) {
            // Names and modification times both run one second apart in the same order, so
            // planted[0] is the oldest by either measure.
            const QString path = Logger::logsFolder() + Logger::fileNameFor(old.addSecs(i));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4000, 'o'));
            // Written out before the time is set, since a later write on closing would change the
            // modification time again.
            file.flush();
            QVERIFY(file.setFileTime(old.addSecs(i), QFileDevice::FileModificationTime));
            planted << path;
        }
        // A name that is no time stamp: trimming must leave such a file alone.
        const QString foreign = Logger::logsFolder() + "notes.txt";
        QFile notes(foreign);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write(QByteArray(100, 'n'));
        notes.close();

        OstrelConfig config;
        config.logs = "DEBUG";
        QString error;
        // The five planted files hold 20000 bytes. Removing two would leave 12000, still above
        // 10000, so the three oldest go and 8000 remain.
        Logger logger(config, error, LogLimits{3000, 10000});
        QVERIFY(!QFile::exists(planted[0]));
        QVERIFY(!QFile::exists(planted[2]));
        QVERIFY(QFile::exists(planted[3]) && QFile::exists(planted[4]));
        QVERIFY(QFile::exists(foreign));

        const QString first = logger.filePath();
        // Each line takes 133 bytes with its break, 26600 in all, so the logger must both change
        // files at 3000 and trim the folder again.
        for (int i = 0; i < 200; ++i)
            logger.log(QString(100, 'l'), QtDebugMsg);
        QVERIFY(logger.filePath() != first);
        qint64 total = 0;
        for (const QFileInfo &info : QDir(Logger::logsFolder()).entryInfoList(QDir::Files))
            total += info.size();
        // Allows one file of 3000 above the folder limit; notes.txt counts in the total too.
        QVERIFY2(total <= 10000 + 3000, qPrintable(QString::number(total)));
        QVERIFY(QFile::exists(logger.filePath()));
        QVERIFY(QFile::exists(foreign));
    }

    void debugCopiesLinesToStandardError()
    {
        OstrelConfig config;
        config.logs = "INFO";
        config.debug = true;
        QString error;
        Logger logger(config, error);
        // Static, because a lambda without captures is needed for the handler's function pointer.
        // It outlives the test, hence the clear().
        static QStringList seen;
        seen.clear();
        const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) { seen << m; });
        logger.log("shown", QtInfoMsg);
        logger.log("filtered", QtDebugMsg);
        config.logs = "NONE";
        logger.log("silent", QtInfoMsg);
        // Restored before the checks, as a failing one returns at once and would leave the handler
        // in place.
        qInstallMessageHandler(previous);
        // The level applies to the copy as well: INFO drops the debug line and NONE silences the
        // last one, so only "shown" arrives.
        QCOMPARE(seen.size(), 1);
        QVERIFY(seen[0].endsWith(" - INF - shown"));
    }
};

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
