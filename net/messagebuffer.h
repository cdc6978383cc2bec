#pragma once

#include <QByteArray>
#include <QStringList>

// Splits the server's unframed byte stream into complete top-level JSON values.
// A NUL byte also ends a message; an incomplete tail is held until the next read.
// Text that does not start a JSON object or array is passed on as one message up to the next
// NUL byte or the end of the chunk, so that its owner reports it instead of it vanishing.
class MessageBuffer
{
public:
    static constexpr int MaxPending = 1024 * 1024;

    // Appends a chunk and returns the messages it completes, in order.
    // Sets overflowed when a held tail grew past MaxPending and was dropped.
    QStringList feed(const QByteArray &chunk, bool &overflowed);
    void clear();
    int pendingSize() const { return pending.size(); }

private:
    bool insideValue() const { return !closers.isEmpty(); }
    void finishValue(const QByteArray &chunk, int start, int end, QStringList &messages);

    QByteArray pending;
    // The closing brackets the open value still expects, innermost last.
    QByteArray closers;
    bool inString = false;
    bool escaped = false;
    // The rest of a value that overflowed is skipped until the value ends.
    bool discarding = false;
};
