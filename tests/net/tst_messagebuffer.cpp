/*
 * Feeds byte chunks to a MessageBuffer and checks which texts come back, in which order, and what
 * the buffer still holds afterwards. The table tests pass a list of chunks through one buffer, as
 * successive socket reads would arrive, and compare the collected strings. The other tests step
 * through single calls to check the held tail, the size bound, clear() and flush(). The rows show
 * several ways for a message to end: its closing bracket, a NUL, a later read that is complete on
 * its own, or flush().
 */
#include <QtTest>

#include "net/messagebuffer.h"

using Chunks = QList<QByteArray>;

// Qt Test runs the private slots in declaration order and repeats a slot for each row of the slot
// named like it plus "_data".
class TestMessageBuffer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void split_data();
    void split();
    void capIsOneMebibyte_data();
    void capIsOneMebibyte();
    void tailHeldUntilComplete();
    void overflowDropsTheWholeMessage();
    void clearDiscardsTheTail();
    void flushEndsTheHeldTail();
};

void TestMessageBuffer::split_data()
{
    QTest::addColumn<Chunks>("chunks");
    QTest::addColumn<QStringList>("messages");

    const QByteArray stat = R"({"type":"stat","status":true})";
    const QByteArray balloon = R"({"type":"baloon","title":"t","msg":"m"})";

    QTest::newRow("one message, as read") << Chunks{stat} << QStringList{QString::fromUtf8(stat)};
    QTest::newRow("one message keeps its inner blanks")
        << Chunks{"{ \"type\" : \"stat\" }"} << QStringList{QStringLiteral("{ \"type\" : \"stat\" }")};
    QTest::newRow("two in one chunk")
        << Chunks{stat + balloon} << QStringList{QString::fromUtf8(stat), QString::fromUtf8(balloon)};
    QTest::newRow("two with blanks between and after")
        << Chunks{" " + stat + "\r\n\t" + balloon + "\n"} << QStringList{QString::fromUtf8(stat), QString::fromUtf8(balloon)};
    QTest::newRow("one in two chunks") << Chunks{stat.left(10), stat.mid(10)} << QStringList{QString::fromUtf8(stat)};
    QTest::newRow("second starts in the first chunk")
        << Chunks{stat + balloon.left(5), balloon.mid(5)} << QStringList{QString::fromUtf8(stat), QString::fromUtf8(balloon)};
    // Cuts the message between every two bytes, so bracket depth and string state must carry over
    // from one feed() to the next.
    QTest::newRow("one in many one-byte chunks")
        << [&] { Chunks c; for (char b : stat) c.append(QByteArray(1, b)); return c; }()
        << QStringList{QString::fromUtf8(stat)};
    QTest::newRow("NUL ends a message")
        << Chunks{stat + QByteArray(1, '\0') + balloon} << QStringList{QString::fromUtf8(stat), QString::fromUtf8(balloon)};
    // The NUL ends the first text although its string and brace are still open. It is delivered as
    // it stands, and nothing of its state may leak into the message behind it.
    QTest::newRow("NUL cuts an unfinished message, the next bytes are a new one")
        << Chunks{QByteArray("{\"type\":\"st") + '\0' + stat} << QStringList{QStringLiteral("{\"type\":\"st"), QString::fromUtf8(stat)};
    // Brackets inside a string do not count, and an escaped quote does not close it. The two
    // backslashes before the last quote are one escaped backslash, so that quote does close the
    // string; taking it for an escaped one would swallow the second object.
    QTest::newRow("braces and escaped quotes inside strings")
        << Chunks{R"({"msg":"a } \" { ] [ \\"}{"n":1})"}
        << QStringList{QStringLiteral(R"({"msg":"a } \" { ] [ \\"})"), QStringLiteral(R"({"n":1})")};
    // The backslash is the last byte of the first chunk, so the buffer must remember that the
    // quote opening the next chunk is escaped. Otherwise the brace after it would end the message
    // too early.
    QTest::newRow("escaped quote split across chunks")
        << Chunks{R"({"msg":"a\)", R"("}"})"} << QStringList{QStringLiteral(R"({"msg":"a\"}"})")};
    QTest::newRow("nested objects and arrays")
        << Chunks{R"({"a":[{"b":[1,2]},{}]}[3])"} << QStringList{QStringLiteral(R"({"a":[{"b":[1,2]},{}]})"), QStringLiteral("[3]")};
    // The brace arrives while the square bracket is still open. The message ends there instead of
    // waiting for a matching bracket, so the object behind it survives.
    QTest::newRow("mismatched bracket ends the malformed message")
        << Chunks{R"({"a":[1}{"type":"stat"})"} << QStringList{QStringLiteral(R"({"a":[1})"), QStringLiteral(R"({"type":"stat"})")};
    QTest::newRow("garbage is passed on up to the end of the chunk")
        << Chunks{"hello world", stat} << QStringList{QStringLiteral("hello world"), QString::fromUtf8(stat)};
    QTest::newRow("garbage after a message, up to NUL")
        << Chunks{stat + "oops" + '\0' + balloon}
        << QStringList{QString::fromUtf8(stat), QStringLiteral("oops"), QString::fromUtf8(balloon)};
    QTest::newRow("a bare JSON string is not a message") << Chunks{"\"text\""} << QStringList{QStringLiteral("\"text\"")};
    // The explicit length keeps the embedded NULs, at which a plain conversion from the literal
    // would stop. Length 7 also takes in the literal's own terminator. The second chunk is empty
    // and must be harmless.
    QTest::newRow("blanks and NULs alone give nothing") << Chunks{QByteArray(" \r\n\0\0 ", 7), ""} << QStringList{};
    // The first chunk is 7 bytes: six of ASCII and the first of the letter's two. The second
    // brings the other byte, the quote and the brace. Decoding each chunk by itself would give
    // replacement characters.
    QTest::newRow("UTF-8 letter split across chunks")
        << Chunks{QStringLiteral("{\"t\":\"ж").toUtf8().chopped(1), QStringLiteral("{\"t\":\"ж\"}").toUtf8().right(3)}
        << QStringList{QStringLiteral("{\"t\":\"ж\"}")};
    // The server writes one message per write: a read that is on its own a complete object is a
    // new message, and what was held before it was never going to be completed.
    const QByteArray truncated = R"({"type":"stat","status":true)";
    // Thirteen quotes: the one after "monitor" opens a string, which shifts the pairing, so the
    // final brace falls inside a string and does not end the message.
    const QByteArray oddQuotes = R"({"type":"baloon","title":"Screen 24" monitor","msg":"x"})";
    QTest::newRow("truncated object, then a message in its own read")
        << Chunks{truncated, stat, balloon}
        << QStringList{QString::fromUtf8(truncated), QString::fromUtf8(stat), QString::fromUtf8(balloon)};
    QTest::newRow("odd number of quotes, then a message in its own read")
        << Chunks{oddQuotes, stat, balloon}
        << QStringList{QString::fromUtf8(oddQuotes), QString::fromUtf8(stat), QString::fromUtf8(balloon)};
    QTest::newRow("a held tail, then two messages in one read")
        << Chunks{truncated, " " + stat + balloon + "\n"}
        << QStringList{QString::fromUtf8(truncated), QString::fromUtf8(stat), QString::fromUtf8(balloon)};
    // The second chunk starts like an object but has one closing brace too many, so it is not
    // complete on its own and is joined to the held start.
    QTest::newRow("the rest of a message that looks like an object on its own is not one")
        << Chunks{"{\"a\":", "{\"b\":1}}"} << QStringList{QStringLiteral("{\"a\":{\"b\":1}}")};
    QTest::newRow("invalid UTF-8 becomes replacement characters")
        << Chunks{"{\"t\":\"\xff\"}"} << QStringList{QStringLiteral("{\"t\":\"\uFFFD\"}")};
}

void TestMessageBuffer::split()
{
    QFETCH(Chunks, chunks);
    QFETCH(QStringList, messages);

    MessageBuffer buffer;
    QStringList received;
    for (const QByteArray &chunk : chunks) {
        // Starts as true, so the check below passes only if feed() itself sets it to false.
        bool overflowed = true;
        received += buffer.feed(chunk, overflowed);
        QVERIFY(!overflowed);
    }
    QCOMPARE(received, messages);
    // No flush() is called here, so the chunks of each row must themselves bring out the whole
    // text.
    QCOMPARE(buffer.pendingSize(), 0);
}

void TestMessageBuffer::capIsOneMebibyte_data()
{
    QTest::addColumn<Chunks>("chunks");
    QTest::addColumn<bool>("delivered");

    // Stated here, not taken from the class: the bound is 1 MiB to the byte.
    const int cap = 1024 * 1024;
    // The text around the filler takes 6 + 2 = 8 bytes, so the result is exactly size bytes long.
    const auto message = [](int size) { return "{\"m\":\"" + QByteArray(size - 8, 'x') + "\"}"; };
    // For cap + 1 = 1048577 bytes the halves are 524288 and 524289, so the bound is crossed by the
    // sum, not by either read.
    const auto halves = [](const QByteArray &bytes) { return Chunks{bytes.left(bytes.size() / 2), bytes.mid(bytes.size() / 2)}; };
    QTest::newRow("message of exactly the cap") << Chunks{message(cap)} << true;
    QTest::newRow("message one byte longer") << Chunks{message(cap + 1)} << false;
    QTest::newRow("message of exactly the cap in two reads") << halves(message(cap)) << true;
    QTest::newRow("message one byte longer in two reads") << halves(message(cap + 1)) << false;
    QTest::newRow("text of exactly the cap") << Chunks{QByteArray(cap, 'x')} << true;
    QTest::newRow("text one byte longer") << Chunks{QByteArray(cap + 1, 'x')} << false;
}

void TestMessageBuffer::capIsOneMebibyte()
{
    QFETCH(Chunks, chunks);
    QFETCH(bool, delivered);

    MessageBuffer buffer;
    QStringList received;
    bool overflowedOnce = false;
    for (const QByteArray &chunk : chunks) {
        bool overflowed = false;
        received += buffer.feed(chunk, overflowed);
        // feed() sets the flag anew on each call, so it is collected over the reads.
        overflowedOnce |= overflowed;
    }
    // Brings out anything still held, so a dropped message that had left a remainder behind would
    // show up in the comparison.
    received += buffer.flush();
    QCOMPARE(overflowedOnce, !delivered);
    QCOMPARE(received, delivered ? QStringList{QString::fromLatin1(chunks.join())} : QStringList{});
}

void TestMessageBuffer::tailHeldUntilComplete()
{
    const QByteArray stat = "{\"type\":\"stat\"}";
    const QByteArray balloon = "{\"type\":\"baloon\"}";
    MessageBuffer buffer;
    bool overflowed = false;
    // The first 11 bytes of the second object end inside its string; they stay in the buffer while
    // the complete object in front is returned.
    QCOMPARE(buffer.feed(stat + balloon.left(11), overflowed), QStringList{QString::fromUtf8(stat)});
    QCOMPARE(buffer.pendingSize(), 11);
    QCOMPARE(buffer.feed(balloon.mid(11), overflowed), QStringList{QString::fromUtf8(balloon)});
    QCOMPARE(buffer.pendingSize(), 0);
}

void TestMessageBuffer::overflowDropsTheWholeMessage()
{
    const QByteArray stat = "{\"type\":\"stat\"}";
    MessageBuffer buffer;
    bool overflowed = false;
    // The opening text is 8 bytes long, so this fills the buffer to exactly MaxPending, which is
    // still allowed.
    const QByteArray start = "{\"msg\":\"" + QByteArray(MessageBuffer::MaxPending - 8, 'x');

    QCOMPARE(buffer.feed(start, overflowed), QStringList{});
    QVERIFY(!overflowed);
    QCOMPARE(buffer.pendingSize(), MessageBuffer::MaxPending);

    // One byte more than the bound: the tail goes, and so does the rest of that message.
    QCOMPARE(buffer.feed("y", overflowed), QStringList{});
    QVERIFY(overflowed);
    QCOMPARE(buffer.pendingSize(), 0);
    // While skipping, the buffer still tracks the string: the brackets and the escaped quote do
    // not end the dropped message. The overflow was reported by the call before and is not
    // reported again.
    QCOMPARE(buffer.feed("x } { ] \\\" still the same string", overflowed), QStringList{});
    QVERIFY(!overflowed);
    QCOMPARE(buffer.pendingSize(), 0);

    // The unescaped quote and the brace end the skipped message, and normal splitting resumes with
    // the very next byte.
    QCOMPARE(buffer.feed("\"}" + stat, overflowed), QStringList{QString::fromUtf8(stat)});
    QVERIFY(!overflowed);

    // A long message or text is dropped also when it arrives whole in one chunk.
    const QByteArray whole = "{\"msg\":\"" + QByteArray(MessageBuffer::MaxPending, 'x') + "\"}";
    QCOMPARE(buffer.feed(whole + stat, overflowed), QStringList{QString::fromUtf8(stat)});
    QVERIFY(overflowed);
    // Text outside brackets has no closing bracket, so here the NUL marks where the dropping
    // stops. The flag is set although the same call returns a message.
    QCOMPARE(buffer.feed(QByteArray(MessageBuffer::MaxPending + 1, 'x') + '\0' + stat, overflowed),
             QStringList{QString::fromUtf8(stat)});
    QVERIFY(overflowed);
}

void TestMessageBuffer::clearDiscardsTheTail()
{
    const QByteArray stat = "{\"type\":\"stat\"}";
    MessageBuffer buffer;
    bool overflowed = false;
    buffer.feed(stat.left(9), overflowed);
    buffer.clear();
    QCOMPARE(buffer.pendingSize(), 0);
    // Without clear() the held start would come out first as a text of its own, as in the
    // truncated rows of split().
    QCOMPARE(buffer.feed(stat, overflowed), QStringList{QString::fromUtf8(stat)});
}

void TestMessageBuffer::flushEndsTheHeldTail()
{
    const QByteArray stat = "{\"type\":\"stat\"}";
    MessageBuffer buffer;
    bool overflowed = false;
    QCOMPARE(buffer.flush(), QStringList{});
    // The blank in front is not part of the message and is missing from what flush() returns.
    buffer.feed(" " + stat.left(9), overflowed);
    QVERIFY(buffer.holdsTail());
    QCOMPARE(buffer.flush(), QStringList{QString::fromUtf8(stat.left(9))});
    QVERIFY(!buffer.holdsTail());

    // The skipped rest of an overflowed message ends without a message; the next one arrives whole.
    buffer.feed("[\"" + QByteArray(MessageBuffer::MaxPending, 'x'), overflowed);
    QVERIFY(overflowed);
    // holdsTail() is true also while the rest of a dropped message is being skipped, when there
    // are no bytes to hand out. It therefore tells whether a flush() is needed, which
    // pendingSize() does not.
    QVERIFY(buffer.holdsTail());
    QCOMPARE(buffer.flush(), QStringList{});
    QCOMPARE(buffer.feed(stat, overflowed), QStringList{QString::fromUtf8(stat)});
}

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestMessageBuffer)
#include "tst_messagebuffer.moc"
