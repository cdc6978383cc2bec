/*
 * Connects a signal and a method given as text by finding both in their objects' meta-objects at
 * run time, which is how C++ reaches signals that are declared only in QML.
 */
#include "ui/qmlbridge.h"

#include <QDebug>
#include <QMetaMethod>
#include <QObject>

namespace {

// Inherited methods are found too; an unknown signature gives an invalid QMetaMethod.
QMetaMethod methodBySignature(const QObject *object, const char *signature)
{
    const QByteArray normalized = QMetaObject::normalizedSignature(signature);
    const int index = object->metaObject()->indexOfMethod(normalized.constData());
    return index < 0 ? QMetaMethod() : object->metaObject()->method(index);
}

} // namespace

QMetaObject::Connection connectQmlSignal(QObject *sender, const char *signal, QObject *receiver,
                                         const char *method)
{
    if (!sender || !receiver) {
        qWarning() << "Cannot connect" << signal << "to" << method << ": the scene item is missing";
        return {};
    }
    const QMetaMethod signalMethod = methodBySignature(sender, signal);
    const QMetaMethod receiverMethod = methodBySignature(receiver, method);
    // An invalid QMetaMethod does not report the type Signal, so the first test also catches an
    // unknown signal. The receiving side may itself be a signal.
    if (signalMethod.methodType() != QMetaMethod::Signal || !receiverMethod.isValid()) {
        qWarning() << "Cannot connect" << signal << "to" << method << ": no such signal or method";
        return {};
    }
    return QObject::connect(sender, signalMethod, receiver, receiverMethod);
}
