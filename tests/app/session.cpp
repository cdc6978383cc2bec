/*
 * Runs a client inside the test's own program against a gateway process, and gives tests its
 * frames, log lines, balloons and dialogs to check. Tests change config or credentials before
 * startClient(), which hands both to the client. All sessions share one log, and each reads it
 * only from the mark taken at its construction.
 */
#include "session.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <QQuickItem>
#include <QQuickView>

#include "ui/logindialog.h"
#include "ui/settingsdialog.h"
#include "ui/statisticdialog.h"

Session::Session(const QString &address)
    : address(address)
    , logMark(log().mark())
{
    config.address = address;
    config.trustedCertificate = GatewayProcess::trustedCertificate();
    config.noMonitor = true;
    config.locale = QStringLiteral("en_EN");
}

Session::~Session()
{
    // The client goes first, while its gateway still runs and the balloon list its tray writes to
    // still exists.
    ostrel.reset();
    gateway.stop();
}

TestLog &Session::log()
{
    static TestLog testLog;
    return testLog;
}

bool Session::startGateway(const QByteArray &scenario, const QString &certificate)
{
    const QString error = gateway.start(address, scenario, {}, certificate);
    if (!error.isEmpty())
        qWarning("%s", qPrintable(error));
    return error.isEmpty();
}

void Session::startClient()
{
    ostrel = std::make_unique<Ostrel>();
    // Connected before start(), so balloons shown during startup are recorded too.
    QObject::connect(&OstrelTestAccess::tray(*ostrel), &SystemTray::messageShown,
                     [this](const QString &title, const QString &text) { balloons << title + '|' + text; });
    ostrel->setLogger(log().logger());
    ostrel->setCredentialStore(credentials);
    ostrel->start(config);
}

QString Session::nextFrame(int timeoutMs)
{
    return gateway.nextFrame(QString(), timeoutMs).value(QStringLiteral("frame")).toString();
}

bool Session::waitForLog(const QString &text, int timeoutMs) const
{
    QElapsedTimer timer;
    timer.start();
    // The log is checked at least once, even with a timeout of 0. qWait() keeps events running
    // between checks; a plain sleep would stall the client, which lives in this process.
    do {
        if (logText().contains(text))
            return true;
        QTest::qWait(20);
    } while (timer.elapsed() < timeoutMs);
    return false;
}

QStringList Session::logSince(QtMsgType kind) const
{
    return log().texts(kind, logMark);
}

QString Session::logText() const
{
    QStringList lines;
    for (const TestLog::Entry &entry : log().since(logMark))
        lines << entry.text;
    return lines.join('\n');
}

QQuickView *Session::window(const QString &title)
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->title() == title)
            return qobject_cast<QQuickView *>(window);
    }
    return nullptr;
}

QObject *Session::sceneItem(const QString &title, const QString &name)
{
    // Dereferences the client, so startClient() must have run. An unknown title ends in null.
    const QHash<QString, Dialog *> dialogs{
        {QStringLiteral("Ostrel login"), OstrelTestAccess::loginDialog(*ostrel)},
        {QStringLiteral("Ostrel statistics"), OstrelTestAccess::statisticDialog(*ostrel)},
        {QStringLiteral("Ostrel settings"), OstrelTestAccess::settingsDialog(*ostrel)},
    };
    Dialog *dialog = dialogs.value(title);
    return dialog ? dialog->findItem(name) : nullptr;
}

bool Session::loginDialogVisible()
{
    QQuickView *view = window(QStringLiteral("Ostrel login"));
    return view && view->isVisible();
}

// Types into the scene's fields and clicks OK, as the user would.
void Session::pressLoginOk(const QString &login, const QString &password)
{
    const QString title = QStringLiteral("Ostrel login");
    QQuickView *view = window(title);
    QVERIFY(view && view->rootObject());
    // A null string leaves the field as it is, while an empty one clears it.
    if (!login.isNull())
        sceneItem(title, QStringLiteral("loginTextField"))->setProperty("text", login);
    if (!password.isNull())
        sceneItem(title, QStringLiteral("passwordTextField"))->setProperty("text", password);
    QVERIFY(QMetaObject::invokeMethod(view->rootObject(), "clickedOKSignal"));
}

ModalBoxCloser::ModalBoxCloser()
{
    // The timer belongs to the application and shares the text, so both may outlive this object.
    // It also fires inside a modal box's own event loop, while the code that opened the box is
    // blocked.
    auto seenText = seen;
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, seenText] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            *seenText = box->windowTitle() + '|' + box->text();
            box->accept();
            timer->deleteLater();
        }
    });
    timer->start(50);
}
