#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// Whether the tray's balloons reach a desktop notification server that draws markup in their
// texts (it advertises "body-markup"): a text from outside must then be escaped to show as sent.
// Each server is asked once, without waiting, as it appears; balloons wait for the answer.
class BalloonMarkup : public QObject
{
    Q_OBJECT

public:
    explicit BalloonMarkup(QObject *parent = nullptr);
    bool answerPending() const { return pending; }
    // Whether a balloon shown now must be escaped.
    bool takesMarkup() const;

Q_SIGNALS:
    void answerPendingChanged(bool pending);

private:
    void ask(const QString &server);
    void answer(const QString &server, bool markup);

    QString askedServer;
    bool markup = true;
    bool pending = false;
    QTimer patience;
};
