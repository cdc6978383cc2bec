#pragma once

#include <QByteArray>
#include <QStringList>

// Splits the server's unframed byte stream into complete top-level JSON values.
// A NUL byte also ends a message; an incomplete tail is held until the next read.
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
    QByteArray pending;
};
