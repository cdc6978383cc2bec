/*
 * Takes the family name from the registered font itself and sets it at 11 points only if
 * registration gave one.
 */
#include "ui/applicationfont.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

void setApplicationFont()
{
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/files/resources/Ubuntu-R.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (id >= 0 && !families.isEmpty())
        QApplication::setFont(QFont(families.first(), 11));
}
