#pragma once

#include <QByteArray>
#include <QStringList>

// Splits the server's unframed byte stream into complete top-level JSON values.
// A NUL byte also ends a message; an incomplete tail is held until the next read.
// Text that does not start a JSON object or array is passed on as one message up to the next
// NUL byte or the end of the chunk, so that its owner reports it instead of it vanishing.
// The server writes one message per write: a read that is on its own complete objects starts
// anew, and the tail held before it is passed on as it stands (its owner reports it as malformed).
class MessageBuffer
{
public:
    static constexpr int MaxPending = 1024 * 1024;

    // Appends a chunk and returns the messages it completes, in order.
    // Sets overflowed when a message grew past MaxPending bytes and was dropped.
    QStringList feed(const QByteArray &chunk, bool &overflowed);
    // Ends the held tail: it is returned as one message (none when it was being skipped).
    QStringList flush();
    void clear();
    // True while a value is open, also while the rest of an overflowed one is skipped.
    bool holdsTail() const { return scan.inside(); }
    int pendingSize() const { return pending.size(); }

private:
    // Follows strings and brackets through the bytes of one open JSON value.
    struct ValueScan
    {
        enum Step { Open, Closed, Mismatched };

        bool inside() const { return !closers.isEmpty(); }
        void open(char bracket) { closers.append(bracket == '{' ? '}' : ']'); }
        Step step(char c);

        // The closing brackets the open value still expects, innermost last.
        QByteArray closers;
        bool inString = false;
        bool escaped = false;
    };

    static bool isCompleteObjects(const QByteArray &chunk);
    // Returns true when the value was too long and dropped.
    bool finishValue(const QByteArray &chunk, int start, int end, QStringList &messages);

    QByteArray pending;
    ValueScan scan;
    // The rest of a value that overflowed is skipped until the value ends.
    bool discarding = false;
};
