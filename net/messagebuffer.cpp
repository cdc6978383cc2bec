#include "net/messagebuffer.h"

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
}

} // namespace

MessageBuffer::ValueScan::Step MessageBuffer::ValueScan::step(char c)
{
    if (inString) {
        if (escaped)
            escaped = false;
        else if (c == '\\')
            escaped = true;
        else if (c == '"')
            inString = false;
    } else if (c == '"') {
        inString = true;
    } else if (c == '{' || c == '[') {
        open(c);
    } else if (c == '}' || c == ']') {
        const bool matches = c == closers.back();
        closers.chop(1);
        if (!matches)
            return Mismatched;
        if (closers.isEmpty())
            return Closed;
    }
    return Open;
}

QStringList MessageBuffer::feed(const QByteArray &chunk, bool &overflowed)
{
    overflowed = false;
    QStringList messages;
    if (holdsTail() && isCompleteObjects(chunk))
        messages = flush();
    const int size = chunk.size();
    int start = 0; // where the open value begins in this chunk (0 when it began in an earlier one)
    for (int i = 0; i < size; ++i) {
        const char c = chunk.at(i);
        if (!scan.inside()) {
            if (isBlank(c))
                continue;
            if (c == '{' || c == '[') {
                start = i;
                scan.open(c);
                continue;
            }
            int end = chunk.indexOf('\0', i);
            if (end < 0)
                end = size;
            if (end - i > MaxPending)
                overflowed = true;
            else
                messages.append(QString::fromUtf8(chunk.constData() + i, end - i));
            i = end;
            continue;
        }
        // A mismatched bracket ends the value too: its owner then reports it as malformed.
        if (c == '\0')
            overflowed |= finishValue(chunk, start, i, messages);
        else if (scan.step(c) != ValueScan::Open)
            overflowed |= finishValue(chunk, start, i + 1, messages);
    }
    if (scan.inside() && !discarding) {
        pending.append(chunk.constData() + start, size - start);
        if (pending.size() > MaxPending) {
            overflowed = true;
            pending.clear();
            discarding = true;
        }
    }
    // Skipping a value keeps only its brackets; endless nesting must not hold memory either.
    if (discarding && scan.closers.size() > MaxPending)
        clear();
    return messages;
}

QStringList MessageBuffer::flush()
{
    QStringList messages;
    if (scan.inside() && !discarding)
        messages.append(QString::fromUtf8(pending));
    clear();
    return messages;
}

void MessageBuffer::clear()
{
    pending.clear();
    scan = ValueScan();
    discarding = false;
}

// True when the chunk holds nothing but one or more complete objects (and blanks).
bool MessageBuffer::isCompleteObjects(const QByteArray &chunk)
{
    ValueScan probe;
    bool any = false;
    for (const char c : chunk) {
        if (!probe.inside()) {
            if (isBlank(c))
                continue;
            if (c != '{')
                return false;
            probe.open(c);
            any = true;
        } else if (c == '\0' || probe.step(c) == ValueScan::Mismatched) {
            return false;
        }
    }
    return any && !probe.inside();
}

bool MessageBuffer::finishValue(const QByteArray &chunk, int start, int end, QStringList &messages)
{
    const bool tooLong = !discarding && pending.size() + (end - start) > MaxPending;
    if (!discarding && !tooLong) {
        pending.append(chunk.constData() + start, end - start);
        messages.append(QString::fromUtf8(pending));
    }
    clear();
    return tooLong;
}
