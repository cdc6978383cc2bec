/*
 * Escapes messages, stamps them with time and kind, and keeps the files they go to within size
 * limits. The constructor decides whether there is a file at all; log and logBlock then escape
 * their text and hand it to write, which applies the level, appends the line and starts the next
 * file when the current one is full. After each successful open the oldest logs are cleared as
 * needed. When no file can be opened, fileOutput is false and lines go only to standard error, if
 * debug is on.
 */
#include "config/logger.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>
#include <cerrno>

#include "config/ostrelconfig.h"

namespace {

// Long enough for every line the client writes of its own; a server's text beyond it is cut.
constexpr int MaxMessageLength = 1024;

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

QString translated(const char *text)
{
    return QCoreApplication::translate("QObject", text);
}

// Characters that end a line, steer the text's direction in a viewer or cannot be seen, other
// controls, and the backslash, so that an escape in the log is never text a server sent.
bool needsEscape(char16_t c)
{
    return (c < 0x20 && c != '\t') || c == '\\' || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e
        || c == 0x200f || c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069)
        || c == 0xfeff;
}

QString escaped(char16_t c)
{
    switch (c) {
    case '\n': return QStringLiteral("\\n");
    case '\r': return QStringLiteral("\\r");
    case '\\': return QStringLiteral("\\\\");
    default: break;
    }
    return c <= 0xff ? QStringLiteral("\\x%1").arg(int(c), 2, 16, QLatin1Char('0'))
                     : QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
}

bool isClientLogFile(const QString &name)
{
    // Has to match the names that fileNameFor and openFile build, with the optional "-2" before
    // the extension; keepFolderWithinLimit never deletes a file whose name does not match.
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d(-\\d+)?\\.txt$"));
    return pattern.match(name).hasMatch();
}

} // namespace

Logger::Logger(const OstrelConfig &config, QString &error, LogLimits limits)
    : config(config)
    , limits(limits)
{
    // A folder that another user made or may change is neither read nor written, whatever the
    // logs setting: the person is told why their settings do not count and gets no log files.
    if (!clientFolderProblem().isEmpty()) {
        QString folder = clientFolder();
        folder.chop(1);
        error = translated(QT_TRANSLATE_NOOP("QObject", "The settings in %1 are not used because another user owns them or may "
                                                        "change them. The client runs with its default settings and keeps no log files"))
                    .arg(QDir::toNativeSeparators(folder));
        return;
    }

    // On Linux the process already has its standard error, so "debug" needs no console of its own.
    if (config.logs == QLatin1String("NONE"))
        return;
    const QString folder = logsFolder();
    // mkpath returns no reason, so errno is cleared first and an older error cannot be reported as
    // the cause.
    errno = 0;
    if (!QDir().mkpath(folder)) {
        const QString reason = errno != 0 ? qt_error_string(errno) : QStringLiteral("unknown reason");
        error = translated(QT_TRANSLATE_NOOP("QObject", "Can't create logs folder %1 (%2). Logging into file is disabled"))
                    .arg(QDir::toNativeSeparators(folder), reason);
        return;
    }
    fileOutput = openFile(error);
    if (fileOutput)
        keepFolderWithinLimit();
}

// Defined here because deleting the QFile needs its full type, which the header only declares.
Logger::~Logger() = default;

bool Logger::openFile(QString &error)
{
    const QDateTime now = QDateTime::currentDateTime();
    QString path = logsFolder() + fileNameFor(now);
    // A file that fills within the second it was opened is followed by one with a number.
    for (int number = 2; file && QFile::exists(path); ++number)
        path = logsFolder() + fileNameFor(now).chopped(4) + QLatin1Char('-') + QString::number(number) + QStringLiteral(".txt");
    auto next = std::make_unique<QFile>(path);
    if (!next->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        error = translated(QT_TRANSLATE_NOOP("QObject", "Can't assign log file %1 (%2). Logging into file is disabled"))
                    .arg(QDir::toNativeSeparators(path), next->errorString());
        file.reset();
        return false;
    }
    file = std::move(next);
    return true;
}

void Logger::keepFolderWithinLimit() const
{
    QDir folder(logsFolder());
    // Time sorts newest first and Reversed turns that round, so the oldest files go first. With
    // the default 50 MB limit, six full files of 10 MB and a new empty one make 60 MB: one is
    // removed, and 50 MB is no longer over the limit.
    QFileInfoList files = folder.entryInfoList({QStringLiteral("*.txt")}, QDir::Files | QDir::NoSymLinks, QDir::Time | QDir::Reversed);
    qint64 total = 0;
    for (const QFileInfo &info : files)
        total += info.size();
    const QString current = QFileInfo(*file).absoluteFilePath();
    for (const QFileInfo &info : files) {
        if (total <= limits.folderBytes)
            break;
        if (info.absoluteFilePath() == current || !isClientLogFile(info.fileName()))
            continue;
        // A file that cannot be removed still counts, so the loop goes on to the next oldest.
        if (QFile::remove(info.absoluteFilePath()))
            total -= info.size();
    }
}

void Logger::log(const QString &message, QtMsgType kind)
{
    write(safeMessage(message), kind);
}

void Logger::logBlock(const QString &heading, const QStringList &items, QtMsgType kind)
{
    // Each part is escaped and cut on its own before the real line breaks are added; escaping the
    // joined text would turn those breaks into "\n" too.
    QString text = safeMessage(heading);
    for (const QString &item : items)
        text += QStringLiteral("\n\t") + safeMessage(item);
    write(text, kind);
}

void Logger::write(const QString &text, QtMsgType kind)
{
    if (config.logs == QLatin1String("NONE"))
        return;
    // INFO drops warnings and critical messages as well, also from standard error.
    if (config.logs == QLatin1String("INFO") && kind != QtInfoMsg)
        return;

    const QString line = formatLine(QDateTime::currentDateTime(), kind, text);
    if (fileOutput && file) {
        QTextStream stream(file.get());
        stream.setCodec("UTF-8");
        stream << line << '\n';
        // Flushing now lets size() below count this line. The check comes after the write, so a
        // line is never split and a file may pass its limit by part of one.
        stream.flush();
        if (file->size() >= limits.fileBytes) {
            QString error;
            fileOutput = openFile(error);
            if (fileOutput)
                keepFolderWithinLimit();
        }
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

QString Logger::safeMessage(const QString &message)
{
    // The cut counts UTF-16 units before escaping, so the result can be longer than the limit. A
    // message of 1500 units keeps 1024 and ends with "[476 more characters cut]"; if the cut would
    // split a surrogate pair, it keeps 1023 and reports 477.
    int length = qMin(message.size(), MaxMessageLength);
    if (length < message.size() && message.at(length - 1).isHighSurrogate())
        --length;
    QString text;
    text.reserve(length + 64);
    for (int i = 0; i < length; ++i) {
        const char16_t c = message.at(i).unicode();
        const char16_t next = i + 1 < length ? message.at(i + 1).unicode() : 0;
        // Of a Windows line end only the "\n" is shown; a lone carriage return is escaped as "\r".
        if (c == '\r' && next == '\n')
            continue;
        if (needsEscape(c))
            text += escaped(c);
        else
            text += QChar(c);
    }
    if (length < message.size())
        text += QStringLiteral(" [%1 more characters cut]").arg(message.size() - length);
    return text;
}

QString Logger::logsFolder()
{
    return clientFolder() + QStringLiteral("logs/");
}

QString Logger::fileNameFor(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss")) + QStringLiteral(".txt");
}
