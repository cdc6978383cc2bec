/*
 * Opens a Logger on the client folder and reads its file back as typed entries. Nothing is cached:
 * entries() parses the whole file on each call, and the other queries filter its result. A mark is
 * simply the number of entries at that moment.
 */
#include "testlog.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

TestLog::TestLog()
{
    // Outside scripts/run-isolated the user's real client folder must stay untouched.
    if (qEnvironmentVariableIsEmpty("OSTREL_SANDBOX")) {
        // Static, so the folder outlasts this object; the variable is set before clientFolder()
        // and the Logger are used.
        static QTemporaryDir home;
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    }
    config.logs = QStringLiteral("DEBUG");
    QDir().mkpath(clientFolder());
    QString error;
    log = std::make_unique<Logger>(config, error);
    if (!error.isEmpty() || log->filePath().isEmpty())
        qFatal("the test log could not be opened: %s", qPrintable(error));
}

QList<TestLog::Entry> TestLog::entries() const
{
    // Two fields without spaces, the kind and the text: "day time - WRN - disk full" gives a
    // warning with the text "disk full".
    static const QRegularExpression linePattern(QStringLiteral("^\\S+ \\S+ - (DBG|WRN|CRT|FTL|INF) - (.*)$"));
    static const QHash<QString, QtMsgType> kinds{{QStringLiteral("DBG"), QtDebugMsg},
                                                 {QStringLiteral("WRN"), QtWarningMsg},
                                                 {QStringLiteral("CRT"), QtCriticalMsg},
                                                 {QStringLiteral("FTL"), QtFatalMsg},
                                                 {QStringLiteral("INF"), QtInfoMsg}};
    QFile file(log->filePath());
    QList<Entry> result;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return result;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = linePattern.match(line);
        // A line without this prefix continues the entry before it. Empty lines are skipped, as is
        // anything ahead of the first entry.
        if (match.hasMatch())
            result.append({kinds.value(match.captured(1)), match.captured(2)});
        else if (!result.isEmpty() && !line.isEmpty())
            result.last().text += QLatin1Char('\n') + line; // a message with line feeds
    }
    return result;
}

QList<TestLog::Entry> TestLog::since(int mark) const
{
    // With five entries and a mark of 3 the last two remain; a mark equal to the count gives an
    // empty list.
    return entries().mid(mark);
}

QStringList TestLog::texts(QtMsgType kind, int mark) const
{
    QStringList result;
    for (const Entry &entry : since(mark)) {
        if (entry.kind == kind)
            result.append(entry.text);
    }
    return result;
}
