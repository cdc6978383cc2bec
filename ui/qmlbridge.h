#pragma once

#include <QMetaObject>
#include <QVariant>

class QObject;

// Helpers for reaching a QML scene from C++: only through root signals and item properties.

// Connects the signal that a QML item declares (normalized signature, e.g. "okClicked()") to a
// signal or slot of receiver given the same way. A null sender or an unknown signature gives a
// warning and an invalid connection.
QMetaObject::Connection connectQmlSignal(QObject *sender, const char *signal, QObject *receiver,
                                         const char *method);

// Property access that tolerates items a scene failed to provide.
void setItemProperty(QObject *item, const char *name, const QVariant &value);
QVariant itemProperty(const QObject *item, const char *name);
