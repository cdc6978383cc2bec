/*
 * Builds the scripts that swap the executable after the client exits, and the environment the
 * Windows one reads. The Windows text is constant and takes its paths and process id from
 * variables, while the Linux text has them written in as shell assignments. Both wait for the
 * process, try the move, then start whatever stands at the executable's path.
 */
#include "update/renamerscript.h"

#include <QFile>

namespace {

// Windows paths with "\\", also when the script's environment is prepared on another system.
QString windowsPath(QString path)
{
    return path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// Inside single quotes the shell expands nothing, so just the quote itself needs care: it closes
// the string, adds an escaped quote and reopens it. /home/a'b becomes '/home/a'\''b'.
QByteArray shellQuoted(const QString &path)
{
    QByteArray bytes = QFile::encodeName(path);
    bytes.replace('\'', "'\\''");
    return '\'' + bytes + '\'';
}

} // namespace

// The spaces around the process id in find keep 123 from matching 1234. Each "ping -n 2" serves as
// a pause of about a second, which gives the 60 waits and 30 tries their length. The first quoted
// argument of start is a window title; without it the quoted path would be taken for one. The
// final del and exit share a line because cmd reads a batch file as it runs and could not fetch a
// further line once the file is gone.
QByteArray windowsRenamerScript()
{
    // No path is written here: cmd reads the file in the console's code page and would expand
    // "%" and "!" in it. The environment carries them in UTF-16 and expansion inserts them as they are.
    return "@echo off\r\n"
           "rem Written by the client for one update. Its environment names the executable (OSTREL_UPDATE_EXE),\r\n"
           "rem the download (OSTREL_UPDATE_NEW) and the client's process (OSTREL_UPDATE_PID). Waits up to a\r\n"
           "rem minute for that process to exit, moves the download over the executable in one step, trying\r\n"
           "rem for half a minute while something holds either file, and starts whichever executable is then\r\n"
           "rem in place; a download that could not take its place stays for the next update.\r\n"
           "setlocal DisableDelayedExpansion\r\n"
           "if not defined OSTREL_UPDATE_EXE exit /b 1\r\n"
           "set /a waits=0\r\n"
           ":wait_client\r\n"
           "tasklist /FI \"PID eq %OSTREL_UPDATE_PID%\" /NH 2>NUL | find \" %OSTREL_UPDATE_PID% \" >NUL\r\n"
           "if errorlevel 1 goto replace\r\n"
           "set /a waits+=1\r\n"
           "if %waits% geq 60 goto replace\r\n"
           "ping -n 2 127.0.0.1 >NUL\r\n"
           "goto wait_client\r\n"
           ":replace\r\n"
           "set /a tries=0\r\n"
           ":try_move\r\n"
           "if not exist \"%OSTREL_UPDATE_NEW%\" goto start_client\r\n"
           "move /y \"%OSTREL_UPDATE_NEW%\" \"%OSTREL_UPDATE_EXE%\" >NUL 2>NUL\r\n"
           "if not errorlevel 1 goto start_client\r\n"
           "set /a tries+=1\r\n"
           "if %tries% geq 30 goto start_client\r\n"
           "ping -n 2 127.0.0.1 >NUL\r\n"
           "goto try_move\r\n"
           ":start_client\r\n"
           "start \"Ostrel\" \"%OSTREL_UPDATE_EXE%\"\r\n"
           "del \"%~f0\" & exit\r\n";
}

// The names must match those used in windowsRenamerScript(), which exits with 1 if
// OSTREL_UPDATE_EXE is not defined.
QVector<QPair<QString, QString>> windowsRenamerEnvironment(const QString &exePath, const QString &newPath,
                                                          qint64 processId)
{
    return {{QStringLiteral("OSTREL_UPDATE_EXE"), windowsPath(exePath)},
            {QStringLiteral("OSTREL_UPDATE_NEW"), windowsPath(newPath)},
            {QStringLiteral("OSTREL_UPDATE_PID"), QString::number(processId)}};
}

QByteArray linuxRenamerScript(const QString &exePath, const QString &newPath, const QString &scriptPath,
                              qint64 processId)
{
    // "kill -0" sends no signal and just tests whether the process can be signalled; this loop has
    // no time limit. The move runs only if chmod succeeded, and a download left over after a
    // failed step is removed. $detach stays unquoted so that, without setsid, it vanishes instead
    // of becoming an empty command name.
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
