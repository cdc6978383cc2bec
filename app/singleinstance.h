#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

// Makes sure one client runs per user session, in a way no other user can forge or block, and
// lets a second start ask the running client to show itself instead of saying no.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // Takes the guard at once; never waits for another process for long.
    SingleInstance();
    ~SingleInstance() override;

    bool anotherIsRunning() const { return otherRunning; }
    // Why the guard could not be taken (then this client runs unguarded), empty otherwise.
    QString problem() const { return guardProblem; }

    // Asks the running client to show itself; true when it said it did, within a few seconds.
    bool askRunningToShow() const;
    // Answers such requests from now on with showRequested(); the event loop must run. Returns
    // an error text, empty on success.
    QString listen();

Q_SIGNALS:
    void showRequested();

private:
    void onRequest();
    // The local server's name: a path in a folder only this user can enter, or a per-user pipe.
    QString serverName() const;
    static bool peerIsThisUser(qintptr descriptor);

    struct Guard;
    std::unique_ptr<Guard> guard;
    QLocalServer *server = nullptr;
    bool otherRunning = false;
    QString guardProblem;
};
