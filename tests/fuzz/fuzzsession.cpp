#include "tests/fuzz/fuzzsession.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QSslSocket>
#include <QtEndian>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/app/ostreltestaccess.h"

namespace {

int argc = 1;
char name[] = "fuzz";
char *argv[] = {name, nullptr};

// Answers every message box the moment it opens, as a user clicking OK would.
class BoxCloser : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched))
                QMetaObject::invokeMethod(box, [box] { box->done(QMessageBox::Ok); }, Qt::QueuedConnection);
        }
        return false;
    }
};

// A frame is a 4-byte little-endian length and that many bytes of one JSON object with a string type.
QList<QByteArray> splitFrames(const QByteArray &stream)
{
    QList<QByteArray> frames;
    int at = 0;
    while (at < stream.size()) {
        if (stream.size() - at < 4)
            std::abort();
        const quint32 length = qFromLittleEndian<quint32>(stream.constData() + at);
        if (length > quint32(stream.size() - at - 4))
            std::abort();
        const QByteArray payload = stream.mid(at + 4, int(length));
        const QJsonDocument message = QJsonDocument::fromJson(payload);
        if (!message.isObject() || !message.object().value(QLatin1String("type")).isString())
            std::abort();
        frames.append(payload);
        at += 4 + int(length);
    }
    return frames;
}

} // namespace

// Start-up (the application, the client and its dialogs) takes seconds: libFuzzer calls this before
// the first input, outside the time limit for one input.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSession::instance();
    return 0;
}

FuzzSession &FuzzSession::instance()
{
    // Never destroyed: Qt's windows cannot be torn down from the exit handlers.
    static FuzzSession *session = new FuzzSession;
    return *session;
}

FuzzSession::FuzzSession()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
    // Whatever the client saves stays in the fuzzer's own folder.
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    application = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    application->installEventFilter(new BoxCloser(application.get()));

    // Not a valid host name: the connection that start() begins fails before any look-up.
    config.address = QStringLiteral("fuzz server");
    config.noUpdate = true;
    config.noMonitor = true;
    config.locale = QStringLiteral("en_EN");
    client = std::make_unique<Ostrel>();
    client->start(config);
    SocketClient &socketClient = OstrelTestAccess::socketClient(*client);
    socketClient.closeConnection();
    socket = socketClient.findChild<QSslSocket *>();
    if (!socket)
        std::abort();
    // The socket still means to encrypt, as the client's own connection asked, and would hold
    // back plain reads and writes for a handshake. A plain attempt, abandoned at once, clears that.
    socket->connectToHost(config.address, 4888);
    socket->abort();
    QCoreApplication::processEvents();
}

void FuzzSession::connect()
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        std::abort();
    clientEnd = ends[0];
    serverEnd = ends[1];
    ::fcntl(serverEnd, F_SETFL, O_NONBLOCK);
    // The socket owns its end from now on and closes it.
    if (!socket->setSocketDescriptor(clientEnd))
        std::abort();
    sent.clear();
    client->onConnected();
}

void FuzzSession::receive(const QByteArray &chunk)
{
    int written = 0;
    while (written < chunk.size() && connected()) {
        const ssize_t n = ::send(serverEnd, chunk.constData() + written, size_t(chunk.size() - written), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            written += int(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            std::abort();
        // A full pair: let the client read before writing the rest, as a slow reader would.
        takeSent();
        QCoreApplication::processEvents();
    }
    settle();
}

void FuzzSession::settle()
{
    // A client that never reads what it was sent, or never stops finding work, hangs here, and
    // libFuzzer reports the input as a hang.
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    bool busy = true;
    while (busy) {
        takeSent();
        busy = dispatcher->processEvents(QEventLoop::AllEvents) || clientHasUnread();
    }
    takeSent();
}

QList<QByteArray> FuzzSession::disconnect()
{
    OstrelTestAccess::socketClient(*client).closeConnection();
    settle();
    // What the client left for deletion goes now, as it would on the way back to its event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ::close(serverEnd);
    serverEnd = -1;
    clientEnd = -1;
    return splitFrames(sent);
}

bool FuzzSession::connected() const
{
    return socket->state() == QAbstractSocket::ConnectedState;
}

bool FuzzSession::clientHasUnread() const
{
    if (!connected())
        return false;
    int pending = 0;
    return socket->bytesAvailable() > 0 || (::ioctl(clientEnd, FIONREAD, &pending) == 0 && pending > 0);
}

void FuzzSession::takeSent()
{
    char buffer[65536];
    ssize_t n;
    while ((n = ::recv(serverEnd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
        sent.append(buffer, int(n));
}
