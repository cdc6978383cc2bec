#include "update/renamerscript.h"

#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

namespace {

// cmd expands "%" even inside quotes; doubling it keeps a folder named "50%" intact.
QString batchPath(QString path)
{
    return path.replace(QLatin1Char('/'), QLatin1Char('\\')).replace(QLatin1Char('%'), QLatin1String("%%"));
}

QByteArray shellQuoted(const QString &path)
{
    QByteArray bytes = QFile::encodeName(path);
    bytes.replace('\'', "'\\''");
    return '\'' + bytes + '\'';
}

} // namespace

QByteArray windowsRenamerScript(const QString &exePath, const QString &newPath)
{
    const QString exe = batchPath(exePath);
    const QString exeName = batchPath(QFileInfo(exePath).fileName());
    const QString fresh = batchPath(newPath);
    const QString text = QStringLiteral("chcp 1251\r\n"
                                        "TIMEOUT 1\r\n"
                                        ":check_run\r\n"
                                        "tasklist /FI \"IMAGENAME eq %1\" 2>NUL | find /I /N \"%1\">NUL\r\n"
                                        "if \"%ERRORLEVEL%\"==\"0\" (\r\n"
                                        "    TIMEOUT 1\r\n"
                                        "    goto :check_run\r\n"
                                        ")\r\n"
                                        "if exist \"%3\" del \"%2\"\r\n"
                                        "if exist \"%3\" rename \"%3\" \"%1\"\r\n"
                                        "start \"Ostrel\" \"%2\"\r\n"
                                        "del \"%~f0\"&exit\r\n")
                             .arg(exeName, exe, fresh);

    QTextCodec *codec = QTextCodec::codecForName("CP1251");
    if (!codec || !codec->canEncode(text))
        return QByteArray();
    return codec->fromUnicode(text);
}

QByteArray linuxRenamerScript(const QString &exePath, const QString &newPath, const QString &scriptPath,
                              qint64 processId)
{
    return "#!/bin/sh\n"
           "# Written by the client for one update: waits for it to exit, puts the new executable\n"
           "# in its place, starts it and removes this script.\n"
           "pid=" + QByteArray::number(processId) + "\n"
           "exe=" + shellQuoted(exePath) + "\n"
           "new=" + shellQuoted(newPath) + "\n"
           "script=" + shellQuoted(scriptPath) + "\n"
           "while kill -0 \"$pid\" 2>/dev/null; do\n"
           "    sleep 1\n"
           "done\n"
           "# An empty or missing download never costs the old executable.\n"
           "if [ -s \"$new\" ]; then\n"
           "    chmod +x \"$new\" && mv -f \"$new\" \"$exe\"\n"
           "fi\n"
           "rm -f \"$new\" \"$script\"\n"
           "detach=\n"
           "command -v setsid >/dev/null 2>&1 && detach=setsid\n"
           "nohup $detach \"$exe\" </dev/null >/dev/null 2>&1 &\n";
}
