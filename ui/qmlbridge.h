#pragma once

#include <QMetaObject>

class QObject;

// Reaching a QML scene from C++ through the signals that its root declares.

// Connects the signal that a QML item declares (normalized signature, e.g. "okClicked()") to a
// signal or slot of receiver given the same way. A null sender or an unknown signature gives a
// warning and an invalid connection.
QMetaObject::Connection connectQmlSignal(QObject *sender, const char *signal, QObject *receiver,
                                         const char *method);
