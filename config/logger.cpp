#include "config/logger.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include "config/ostrelconfig.h"

namespace {

const char *tagFor(QtMsgType kind)
{
    switch (kind) {
    case QtDebugMsg: return " - DBG - ";
    case QtWarningMsg: return " - WRN - ";
    case QtCriticalMsg: return " - CRT - ";
    case QtFatalMsg: return " - FTL - ";
    case QtInfoMsg: return " - INF - ";
    }
    return " - DBG - ";
}

} // namespace

Logger::Logger(const OstrelConfig &config, QString &error)
    : config(config)
{
    // On Linux the process already has its standard error, so "debug" needs no console of its own.
    if (config.logs == QLatin1String("NONE"))
        return;

    // A folder that another user made or may change gets no log files (start-up warns of it).
    if (!clientFolderProblem().isEmpty())
        return;
    fileOutput = true;
    const QString folder = logsFolder();
    // Only the logs folder itself is created; the client's folder comes with the first settings save.
    if (!QDir(folder).exists() && !QDir().mkdir(folder)) {
        error = QCoreApplication::translate("QObject", "Can't create logs folder in. Logging into file is disabled");
        fileOutput = false;
        return;
    }
    file = std::make_unique<QFile>(folder + fileNameFor(QDateTime::currentDateTime()));
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        error = QCoreApplication::translate("QObject", "Can't assign log file. Logging into file is disabled");
        fileOutput = false;
        file.reset();
    }
}

Logger::~Logger() = default;

void Logger::log(const QString &message, QtMsgType kind)
{
    if (config.logs == QLatin1String("NONE"))
        return;
    if (config.logs == QLatin1String("INFO") && kind != QtInfoMsg)
        return;

    const QString line = formatLine(QDateTime::currentDateTime(), kind, message);
    if (fileOutput && file) {
        QTextStream stream(file.get());
        stream.setCodec("UTF-8");
        stream << line << '\n';
        stream.flush();
    }
    if (config.debug)
        qDebug().noquote() << line;
}

QString Logger::filePath() const
{
    return fileOutput && file ? file->fileName() : QString();
}

QString Logger::formatLine(const QDateTime &time, QtMsgType kind, const QString &message)
{
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")) + QLatin1String(tagFor(kind)) + message;
}

QString Logger::logsFolder()
{
    return clientFolder() + QStringLiteral("logs/");
}

QString Logger::fileNameFor(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss")) + QStringLiteral(".txt");
}
