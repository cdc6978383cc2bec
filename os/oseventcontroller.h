#pragma once

#include <QObject>

class QCoreApplication;
class Ostrel;
class Logger;

// Closes the client once when the user's session is locked.
class OSEventController : public QObject
{
    Q_OBJECT

public:
    OSEventController(QObject *parent, QCoreApplication *application, Ostrel *controller, Logger *logger);

    // True when the platform will deliver lock notifications.
    virtual bool registerEventListener() = 0;

    // Runs the close once; later calls do nothing.
    void onLock();

    bool lockHandled = false;

protected:
    QCoreApplication *application;
    Ostrel *controller;
    Logger *logger;
};
