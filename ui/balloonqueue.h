#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

// Balloons waiting for their turn: each is shown in the order it came, at least a gap after the
// one before, so that none replaces another before it could be read. A few may wait; beyond that
// the oldest repeated one goes first, then the oldest from the server, then the oldest.
class BalloonQueue : public QObject
{
    Q_OBJECT

public:
    struct Balloon
    {
        QString title;
        QString message;
        bool fromServer = false;
        bool operator==(const Balloon &other) const { return title == other.title && message == other.message; }
    };

    static constexpr int Capacity = 8;

    explicit BalloonQueue(int gapMs, QObject *parent = nullptr);
    void add(const Balloon &balloon);
    // While held, balloons wait (and may be dropped as above); released, they go on in order.
    void setHeld(bool held);
    int waiting() const { return queue.size(); }

Q_SIGNALS:
    void due(const QString &title, const QString &message);

private:
    void showNext();
    int toDrop() const;

    int gapMs;
    bool held = false;
    QList<Balloon> queue;
    QElapsedTimer sinceShown;
    QTimer turn;
};
