#include <QDir>
#include <QFile>
#include <QtTest>

#include "config/logger.h"
#include "config/ostrelconfig.h"

namespace {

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
    void init()
    {
        QDir(clientFolder()).removeRecursively();
        QVERIFY(QDir().mkpath(clientFolder()));
    }

    void format_data()
    {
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
        QCOMPARE(QFileInfo(logger.filePath()).absolutePath() + "/", Logger::logsFolder());
        const QDateTime stamped = QDateTime::fromString(name.chopped(4), "yyyy-MM-dd_hh-mm-ss");
        QVERIFY(stamped.isValid());
        QVERIFY(qAbs(stamped.secsTo(before)) <= 2);
    }

    void levelFilter_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QStringList>("tags");
        QTest::newRow("DEBUG") << "DEBUG" << QStringList{"DBG", "WRN", "CRT", "INF"};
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
        for (const QString &line : linesOf(logger.filePath()))
            written << line.mid(26, 3);
        QCOMPARE(written, tags);
    }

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

    void multiLineMessageHasOneStamp()
    {
        OstrelConfig config;
        config.logs = "DEBUG";
        QString error;
        Logger logger(config, error);
        logger.log("Config: \n\tnoAuto: false\n", QtDebugMsg);
        const QStringList lines = linesOf(logger.filePath());
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].endsWith(" - DBG - Config: "));
        QCOMPARE(lines[1], QString("\tnoAuto: false"));
    }

    void missingClientFolderDisablesFile()
    {
        QDir(clientFolder()).removeRecursively();
        OstrelConfig config;
        config.logs = "DEBUG";
        QString error;
        Logger logger(config, error);
        QCOMPARE(error, QString("Can't create logs folder in. Logging into file is disabled"));
        QVERIFY(logger.filePath().isEmpty());
        logger.log("nowhere", QtInfoMsg);
        QVERIFY(!QDir(clientFolder()).exists());
    }

    void debugCopiesLinesToStandardError()
    {
        OstrelConfig config;
        config.logs = "INFO";
        config.debug = true;
        QString error;
        Logger logger(config, error);
        static QStringList seen;
        seen.clear();
        const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) { seen << m; });
        logger.log("shown", QtInfoMsg);
        logger.log("filtered", QtDebugMsg);
        config.logs = "NONE";
        logger.log("silent", QtInfoMsg);
        qInstallMessageHandler(previous);
        QCOMPARE(seen.size(), 1);
        QVERIFY(seen[0].endsWith(" - INF - shown"));
    }
};

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
