/*
 * Hands the query to the win32 layer and converts its answer.
 */
#include "app/defaultgateway.h"

#include "win32/routetable.h"

QString defaultGateway()
{
    return QString::fromStdString(win32::defaultGateway());
}
