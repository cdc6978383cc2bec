#include "net/messagebuffer.h"

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0';
}

} // namespace

QStringList MessageBuffer::feed(const QByteArray &chunk, bool &overflowed)
{
    overflowed = false;
    QStringList messages;
    const int size = chunk.size();
    int start = 0; // where the open value begins in this chunk (0 when it began in an earlier one)
    for (int i = 0; i < size; ++i) {
        const char c = chunk.at(i);
        if (!insideValue()) {
            if (isBlank(c))
                continue;
            if (c == '{' || c == '[') {
                start = i;
                closers.append(c == '{' ? '}' : ']');
                continue;
            }
            int end = chunk.indexOf('\0', i);
            if (end < 0)
                end = size;
            messages.append(QString::fromUtf8(chunk.constData() + i, end - i));
            i = end;
            continue;
        }
        if (c == '\0') {
            finishValue(chunk, start, i, messages);
        } else if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            closers.append(c == '{' ? '}' : ']');
        } else if (c == '}' || c == ']') {
            // A mismatched bracket ends the value too: its owner then reports it as malformed.
            const bool matches = c == closers.back();
            closers.chop(1);
            if (!matches || closers.isEmpty())
                finishValue(chunk, start, i + 1, messages);
        }
    }
    if (insideValue() && !discarding) {
        pending.append(chunk.constData() + start, size - start);
        if (pending.size() > MaxPending) {
            overflowed = true;
            pending.clear();
            discarding = true;
        }
    }
    // Skipping a value keeps only its brackets; endless nesting must not hold memory either.
    if (discarding && closers.size() > MaxPending)
        clear();
    return messages;
}

void MessageBuffer::clear()
{
    pending.clear();
    closers.clear();
    inString = false;
    escaped = false;
    discarding = false;
}

void MessageBuffer::finishValue(const QByteArray &chunk, int start, int end, QStringList &messages)
{
    if (!discarding) {
        pending.append(chunk.constData() + start, end - start);
        messages.append(QString::fromUtf8(pending));
    }
    clear();
}
