#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include "monitoring/connectioninfo.h"

// The connection reports as compact JSON in UTF-8, written in one pass: members in ascending
// order of their names, a group member per application, every value a string.
namespace ConnectionReport {

// {"add":{...},"remove":{...},"type":TYPE}
QByteArray periodic(const QVector<ConnectionInfo> &added, const QVector<ConnectionInfo> &removed,
                    const QString &type);
// {"connections":{...},"msg":"","status":"success","type":"singleProcessScan"}
QByteArray singleScan(const QVector<const ConnectionInfo *> &connections);

}
