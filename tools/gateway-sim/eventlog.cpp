/*
 * Serialises the event and its newline into one buffer that goes out in one call.
 */
#include "eventlog.h"

#include <QJsonDocument>
#include <cstdio>

void printEvent(const QJsonObject &event)
{
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}
