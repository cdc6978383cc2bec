#pragma once

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <functional>

// Runs the real client executable with its own configuration folder.
class ClientProcess
{
public:
    explicit ClientProcess(const QString &configHome)
        : configHome(configHome)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", configHome);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }

    ~ClientProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Writes the settings file that a client started on this configuration folder reads.
    static bool writeSettings(const QString &configHome, const QJsonObject &members)
    {
        QFile settings(configHome + "/ostrel/ostrel.json");
        return QDir().mkpath(configHome + "/ostrel") && settings.open(QIODevice::WriteOnly)
            && settings.write(QJsonDocument(members).toJson()) > 0;
    }

    void setEnvironment(const QString &name, const QString &value)
    {
        QProcessEnvironment environment = process.processEnvironment();
        environment.insert(name, value);
        process.setProcessEnvironment(environment);
    }

    void start(const QStringList &arguments = {})
    {
        process.start(program, arguments);
        process.waitForStarted(10000);
    }

    // The newest log file's text.
    QString log() const
    {
        const QDir logs(configHome + "/ostrel/logs");
        const QStringList files = logs.entryList({"*.txt"}, QDir::Files, QDir::Time);
        if (files.isEmpty())
            return {};
        QFile file(logs.filePath(files.first()));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool waitForLog(const QString &text, int timeoutMs = 15000) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            if (log().contains(text))
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    QString configHome;
    QString program = QStringLiteral(OSTREL_EXECUTABLE);
    QProcess process;
};

// Presses Return in the message box with this window title (there is no window manager). xdotool
// may report an error after the box has gone, so the caller checks what the press caused.
inline void dismissMessageBox(const QString &title, int timeoutSeconds = 20)
{
    QProcess xdotool;
    xdotool.start("timeout", {QString::number(timeoutSeconds), "xdotool", "search", "--sync", "--onlyvisible", "--name",
                              "^" + QRegularExpression::escape(title) + "$", "windowfocus", "--sync", "%1", "key",
                              "--clearmodifiers", "Return"});
    xdotool.waitForFinished((timeoutSeconds + 5) * 1000);
}

// Dismisses the box until done() holds; done() waits a little itself. A key sent while the box is
// still being mapped can be lost, so the press is repeated a few times. False when done() never holds.
inline bool dismissUntil(const QString &title, const std::function<bool()> &done)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        dismissMessageBox(title, 10);
        if (done())
            return true;
    }
    return false;
}
