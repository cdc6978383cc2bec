#pragma once

#include <QProcess>
#include <QStringList>
#include <functional>

// The stand-in logind (fakelogind.cpp) as a child of the test, on whatever system bus
// DBUS_SYSTEM_BUS_ADDRESS names, with the lines it has printed.
class FakeLogind
{
public:
    FakeLogind() = default;
    ~FakeLogind();
    FakeLogind(const FakeLogind &) = delete;
    FakeLogind &operator=(const FakeLogind &) = delete;

    // Starts it and waits until it owns its name; false when it did not.
    bool start(const QStringList &arguments = {});
    // Ends it and waits until its name is free on the bus again.
    void stop();
    // Sends one command and waits until its signal is on the bus.
    bool tell(const QString &command);
    // Waits until it has printed this line; the lines before it are passed over for later calls.
    bool waitForLine(const QString &line, int timeoutMs = 10000);
    // How often it has printed this line so far, waited for or not.
    int count(const QString &line);

private:
    bool waitFor(const std::function<bool(const QString &)> &matches, int timeoutMs);
    void readLines();

    QProcess process;
    QStringList printed;
    int cursor = 0;
};
