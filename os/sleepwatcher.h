#pragma once

#include <QObject>
#include <memory>

class Logger;

// Tells when the machine is about to sleep and when it has woken up. The base hears nothing: it is
// what runs where the platform gives no such notice.
class SleepWatcher : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    void setLogger(Logger *logger);
    // True when the platform will deliver the two notices.
    virtual bool start() { return false; }

Q_SIGNALS:
    // The machine is about to sleep. The network still works while the receivers run.
    void sleeping();
    // The machine has woken up.
    void resumed();

protected:
    void log(const QString &message, QtMsgType kind) const;

private:
    Logger *logger = nullptr;
};

// The watcher of the platform the client is built for.
std::unique_ptr<SleepWatcher> createSleepWatcher();
