#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>
#include <unistd.h>

// For the stand-in programs that tests drive: hands each line of standard input, trimmed, to
// handle, and calls finished once the input ends. Raw reads: a buffered stream could hold back
// lines that the notifier never reports again.
inline void readStdinLines(QObject *owner, const std::function<void(const QString &)> &handle,
                           const std::function<void()> &finished)
{
    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, owner);
    auto pending = std::make_shared<QByteArray>();
    QObject::connect(input, &QSocketNotifier::activated, owner, [input, pending, handle, finished] {
        char chunk[256];
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count <= 0) {
            input->setEnabled(false);
            finished();
            return;
        }
        pending->append(chunk, static_cast<int>(count));
        for (int end = pending->indexOf('\n'); end >= 0; end = pending->indexOf('\n')) {
            const QString line = QString::fromUtf8(pending->left(end)).trimmed();
            pending->remove(0, end + 1);
            handle(line);
        }
    });
}
