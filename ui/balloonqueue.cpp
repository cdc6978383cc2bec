/*
 * Spaces balloons out with a single-shot timer and a clock started at each showing. Both add and
 * setHeld call showNext unless the timer is running, and showNext works out any wait still left:
 * with a gap of 100 ms and 40 elapsed, 60.
 */
#include "ui/balloonqueue.h"

BalloonQueue::BalloonQueue(int gapMs, QObject *parent)
    : QObject(parent)
    , gapMs(gapMs)
{
    turn.setSingleShot(true);
    connect(&turn, &QTimer::timeout, this, &BalloonQueue::showNext);
}

void BalloonQueue::add(const Balloon &balloon)
{
    queue.append(balloon);
    if (queue.size() > Capacity)
        queue.removeAt(toDrop());
    if (!turn.isActive())
        showNext();
}

void BalloonQueue::setHeld(bool hold)
{
    held = hold;
    if (!held && !turn.isActive())
        showNext();
}

void BalloonQueue::showNext()
{
    if (held || queue.isEmpty())
        return;
    const qint64 wait = sinceShown.isValid() ? gapMs - sinceShown.elapsed() : 0;
    if (wait > 0) {
        turn.start(int(wait));
        return;
    }
    const Balloon next = queue.takeFirst();
    sinceShown.start();
    if (!queue.isEmpty())
        turn.start(gapMs);
    Q_EMIT due(next.title, next.message);
}

int BalloonQueue::toDrop() const
{
    // Looks for an equal balloon further back: for A, B, A it returns 0, so the later A stays.
    for (int i = 0; i < queue.size(); ++i) {
        if (queue.indexOf(queue.at(i), i + 1) > i)
            return i;
    }
    for (int i = 0; i < queue.size(); ++i) {
        if (queue.at(i).fromServer)
            return i;
    }
    return 0;
}
