/*
 * Pins the exact bytes and texts that the client exchanges: the length header in front of a frame,
 * the JSON requests, the string escaping, the password digest and the wording of socket errors.
 * Most tests take an input and a literal expected value from a table, so any change in key order,
 * blanks or letter case fails. One test instead parses a built request with Qt's JSON reader, to
 * show that the escaping gives valid JSON. Nothing here opens a connection, and no test depends on
 * another.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "net/messages.h"
#include "net/socketclient.h"

class TestMessages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void frame_data();
    void frame();
    void messageTexts_data();
    void messageTexts();
    void loginIsEscapedIntoValidJson();
    void jsonEscape_data();
    void jsonEscape();
    void passwordDigest_data();
    void passwordDigest();
    void errorText_data();
    void errorText();
};

// The header is the payload length as four bytes, lowest byte first: 300 is 0x012c and becomes 2c
// 01 00 00, and 70000 is 0x00011170 and becomes 70 11 01 00. The last row would fail if the length
// were cut to 16 bits.
void TestMessages::frame_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("header");

    QTest::newRow("empty") << QString() << QByteArray::fromHex("00000000");
    QTest::newRow("300 bytes") << QString(300, QLatin1Char('a')) << QByteArray::fromHex("2c010000");
    // Each of these letters takes two bytes in UTF-8, so the header says 20 (0x14). Counting
    // characters would give 10 and make the receiver stop halfway through the text.
    QTest::newRow("10 Cyrillic letters count 20 bytes")
        << QStringLiteral("абвгдежзий") << QByteArray::fromHex("14000000");
    QTest::newRow("above 16 bits") << QString(70000, QLatin1Char('x')) << QByteArray::fromHex("70110100");
}

void TestMessages::frame()
{
    QFETCH(QString, message);
    QFETCH(QByteArray, header);

    const QByteArray payload = message.toUtf8();
    // frame() takes bytes that are already encoded, and adds nothing after the payload.
    QCOMPARE(SocketClient::frame(payload), header + payload);
}

void TestMessages::messageTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("getUpdates") << Messages::getUpdates(QStringLiteral("4.9.1.0"))
                                << QStringLiteral(R"({"platform":"LINUX","type":"getUpdates","version":"4.9.1.0"})");
    QTest::newRow("authByIp") << Messages::authByIp() << QStringLiteral(R"({"type": "authByIp"})");
    // authByDomain() inserts the name as given, so the caller escapes it first. authByLogin()
    // below escapes the login itself; a login escaped beforehand would get its backslashes doubled
    // twice.
    QTest::newRow("authByDomain takes the escaped name")
        << Messages::authByDomain(QStringLiteral(R"(CORP\\ivanov)"))
        << QStringLiteral(R"({"type":"authByDomain","login":"CORP\\ivanov"})");
    QTest::newRow("authByDomain with an empty name")
        << Messages::authByDomain(QString()) << QStringLiteral(R"({"type":"authByDomain","login":""})");
    // A name is data: %1 inside it must come out unchanged and not be taken for a QString::arg()
    // place marker.
    QTest::newRow("authByDomain name holding %1")
        << Messages::authByDomain(QStringLiteral("a%1b")) << QStringLiteral(R"({"type":"authByDomain","login":"a%1b"})");
    QTest::newRow("authByLogin")
        << Messages::authByLogin(QStringLiteral("ivanov"), QStringLiteral("d47674ac2c7e54972b55dccb0338e717"))
        << QStringLiteral(R"({"type": "authByLogin", "login": "ivanov", "pwd": "d41d8cd98f00b204e9800998ecf8427e"})");
    // The quote and the backslash each gain a backslash. The digest is inserted as passed,
    // whatever its length.
    QTest::newRow("authByLogin escapes the login")
        << Messages::authByLogin(QStringLiteral(R"(a"b\c)"), QStringLiteral("0123"))
        << QStringLiteral(R"({"type": "authByLogin", "login": "a\"b\\c", "pwd": "0123"})");
    QTest::newRow("logout") << Messages::logout() << QStringLiteral(R"({"type": "logout"})");
    QTest::newRow("stat") << Messages::stat() << QStringLiteral(R"({"type":"stat"})");
}

void TestMessages::messageTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    QCOMPARE(text, expected);
}

void TestMessages::loginIsEscapedIntoValidJson()
{
    // Holds one character of each kind that needs care: a quote, a backslash, a newline, a control
    // character without a short escape, and a non-ASCII letter.
    const QString login = QStringLiteral("q\"u\\o\nte\x01 ё");
    const QString text = Messages::authByLogin(login, Messages::passwordDigest(QStringLiteral("secret")));
    QJsonParseError error;
    // On a parse error the document is null and its object empty, so this line is harmless either
    // way and the error check below reports the cause first.
    const QJsonObject parsed = QJsonDocument::fromJson(text.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(parsed.value(QStringLiteral("login")).toString(), login);
}

void TestMessages::jsonEscape_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");

    QTest::newRow("plain") << QStringLiteral("ivanov") << QStringLiteral("ivanov");
    QTest::newRow("domain backslash doubled") << QStringLiteral(R"(CORP\ivanov)") << QStringLiteral(R"(CORP\\ivanov)");
    QTest::newRow("double quote") << QStringLiteral(R"(a"b)") << QStringLiteral(R"(a\"b)");
    QTest::newRow("short escapes") << QStringLiteral("\b\f\n\r\t") << QStringLiteral(R"(\b\f\n\r\t)");
    QTest::newRow("other control characters") << QStringLiteral("\x01\x1f") << QStringLiteral(R"(\u0001\u001f)");
    QTest::newRow("NUL") << QString(QChar(0)) << QStringLiteral(R"(\u0000)");
    // JSON allows a slash and non-ASCII letters unescaped, and they are left alone; the letters
    // are encoded later, when the whole text becomes UTF-8.
    QTest::newRow("slash and non-ASCII kept") << QStringLiteral("a/b ёж €") << QStringLiteral("a/b ёж €");
}

void TestMessages::jsonEscape()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);

    QCOMPARE(Messages::jsonEscape(text), escaped);
}

// The expected digests are 32 lower-case hexadecimal digits. The Cyrillic row fails if the
// password is hashed in an encoding other than UTF-8.
void TestMessages::passwordDigest_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("digest");

    QTest::newRow("empty password") << QString() << QStringLiteral("d47674ac2c7e54972b55dccb0338e717");
    QTest::newRow("ascii") << QStringLiteral("demo") << QStringLiteral("fe01ce2a7fbac8fafaed7c982a04e229");
    QTest::newRow("UTF-8 bytes are hashed") << QStringLiteral("пароль") << QStringLiteral("e242f36f4f95f12966da8fa2efd59992");
}

void TestMessages::passwordDigest()
{
    QFETCH(QString, password);
    QFETCH(QString, digest);

    QCOMPARE(Messages::passwordDigest(password), digest);
}

void TestMessages::errorText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    // The fallback for codes without an entry of their own, both below zero and past the last
    // entry, 18. A lookup that did not check its range would read outside the table here.
    const QString unidentified = QStringLiteral("An unidentified error occurred");
    QTest::newRow("-1 unknown") << -1 << unidentified;
    for (int code = 19; code <= 22; ++code)
        QTest::addRow("%d beyond the table", code) << code << unidentified;
    QTest::newRow("0 refused") << 0 << QStringLiteral("The connection was refused by the peer (or timed out)");
    QTest::newRow("1 remote closed")
        << 1
        << QStringLiteral("The remote host closed the connection. Note that the client socket (i.e., this socket) will "
                          "be closed after the remote close notification has been sent");
    QTest::newRow("13 handshake failed")
        << 13 << QStringLiteral("The SSL/TLS handshake failed, so the connection was closed (only used in QSslSocket)");
    QTest::newRow("18 proxy protocol")
        << 18
        << QStringLiteral("The connection negotiation with the proxy server because the response from the proxy server "
                          "could not be understood");
}

void TestMessages::errorText()
{
    QFETCH(int, code);
    QFETCH(QString, text);

    // errorText() takes a plain int, so codes outside the table can be passed without a cast.
    QCOMPARE(SocketClient::errorText(code), text);
}

QTEST_GUILESS_MAIN(TestMessages)
#include "tst_messages.moc"
