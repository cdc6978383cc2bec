#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

// Clicks the middle of a QML item in its window, as a user would. The window must be exposed.
inline bool clickItem(QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item || !item->window())
        return false;
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre);
    return true;
}

// Shows the window that holds the item and waits until it can take input.
inline bool exposeWindowOf(QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item || !item->window())
        return false;
    item->window()->show();
    return QTest::qWaitForWindowExposed(item->window());
}
