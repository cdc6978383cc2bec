#pragma once

#include <QJsonObject>
#include <QStringList>
#include <memory>

#include "app/ostrel.h"
#include "tests/app/ostreltestaccess.h"
#include "tests/support/gatewayprocess.h"
#include "tests/support/loopback.h"
#include "tests/support/memorycredentialstore.h"
#include "tests/support/testlog.h"

class QQuickView;

// One client and one gateway simulator on a loopback address of the test's own.
class Session
{
public:
    explicit Session(const QString &address);
    ~Session();

    // Starts the simulator with this scenario (empty: the demo); false with a test failure message.
    bool startGateway(const QByteArray &scenario, const QString &certificate = QStringLiteral("server"));
    void startClient();

    // The next frame the gateway receives, as received; empty after the timeout.
    QString nextFrame(int timeoutMs = 5000);
    // Waits until the log holds a line with this text since the session started.
    bool waitForLog(const QString &text, int timeoutMs = 5000) const;
    QStringList logSince(QtMsgType kind) const;
    QString logText() const;
    // Balloons the tray has shown, as "title|text".
    QStringList balloons;

    // Presses OK in the login dialog after typing, when given, the login and password.
    void pressLoginOk(const QString &login = QString(), const QString &password = QString());
    bool loginDialogVisible();
    static QQuickView *window(const QString &title);
    // An item of the client's dialog whose window has this title.
    QObject *sceneItem(const QString &title, const QString &name);

    static TestLog &log();

    QString address;
    OstrelConfig config;
    // Where the client keeps "Remember me"; a store in memory unless a test gives another.
    MemoryCredentialStore memoryStore;
    CredentialStore *credentials = &memoryStore;
    GatewayProcess gateway;
    std::unique_ptr<Ostrel> ostrel;

private:
    int logMark;
};

// Closes the next modal box that opens (the "ocupied" warning), and records its text.
class ModalBoxCloser
{
public:
    ModalBoxCloser();
    QString text() const { return *seen; }

private:
    std::shared_ptr<QString> seen = std::make_shared<QString>();
};
