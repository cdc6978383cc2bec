#pragma once

#include <QObject>
#include <QTimer>
#include <memory>

class Logger;

// Tells that the machine's addresses or routes have changed. A burst of changes (an interface coming
// up brings several) becomes one changed(), about a second after the first of them. The base hears
// nothing: it is what runs where the platform gives no such notice.
class NetworkChangeWatcher : public QObject
{
    Q_OBJECT

public:
    static constexpr int CoalesceMs = 1000;

    explicit NetworkChangeWatcher(QObject *parent = nullptr);

    void setLogger(Logger *logger);
    // True when the platform will deliver the notices.
    virtual bool start() { return false; }

Q_SIGNALS:
    void changed();

protected:
    // The platform saw a change.
    void noteChange();
    void log(const QString &message, QtMsgType kind) const;

private:
    Logger *logger = nullptr;
    QTimer coalesceTimer;
};

// The watcher of the platform the client is built for.
std::unique_ptr<NetworkChangeWatcher> createNetworkChangeWatcher();
