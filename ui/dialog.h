#pragma once

#include <QObject>
#include <QQuickView>

// A QQuickView that hides on a close request, so closing a dialog never ends the program.
class OstrelQuickView : public QQuickView
{
public:
    using QQuickView::QQuickView;

protected:
    bool event(QEvent *e) override;
};

// Base of the QML dialogs: loads one scene into a fixed-size window centred on the work area.
class Dialog : public QObject
{
    Q_OBJECT

public:
    Dialog(const QString &qmlUrl, QObject *parent = nullptr);

    void show();
    void hide();
    QObject *findItem(const QString &objectName) const;

protected:
    QObject *rootItem = nullptr;
    OstrelQuickView view;
};
