#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QCoreApplication;
class Logger;

// Closes the client once when the user's session is locked, and also when the session or the
// machine is ending, so that the server hears a logout instead of a dropped connection.
class OSEventController : public QObject
{
    Q_OBJECT

public:
    // Closes through the given call, which the owner (the client's start-up, or a test) supplies.
    OSEventController(QObject *parent, QCoreApplication *application, std::function<void()> close, Logger *logger);

    // True when the platform will deliver lock notifications. Also watches for the session's end.
    virtual bool registerEventListener() = 0;
    // Only closes when the session or the machine ends (closing on a lock switched off). The
    // desktop's request to save work before logging off is heard from construction on.
    virtual void watchSessionEnd() {}

    // The session was locked: runs the close once; later calls do nothing.
    void onLock();
    // The desktop session or the machine is ending: runs the same close, under the same once-only rule.
    void onSessionEnd();

    bool lockHandled = false;

protected:
    void log(const QString &message, QtMsgType kind) const;
    // The two log lines of a registration that found no way to hear of locks.
    void logNotRegistered() const;

    QCoreApplication *application;
    Logger *logger;

private:
    void closeOnce(const QString &event);

    std::function<void()> close;
};

// The listener of the platform the client is built for.
std::unique_ptr<OSEventController> createEventController(QObject *parent, QCoreApplication *application,
                                                         std::function<void()> close, Logger *logger);
