/*
 * Shows traffic figures for a day, a week and a month, and a connection line made of two texts.
 * The setters pass their values to setItemValue, so they may be called before the scene exists.
 * The three periods share setStatistic and differ only in the prefix of the item names.
 */
#include "ui/statisticdialog.h"

#include <QCoreApplication>

StatisticDialog::StatisticDialog(const QString &qmlUrl)
    : Dialog(qmlUrl, nullptr)
{
    relayRootSignal("okClicked()", "onOkSlot()");
    setTitle(QCoreApplication::translate("QObject", "Ostrel statistics"));
}

void StatisticDialog::setStatusText(const QString &text)
{
    statusText = text;
    showConnectionLine();
}

void StatisticDialog::setServerText(const QString &text)
{
    serverText = text;
    showConnectionLine();
}

void StatisticDialog::showConnectionLine()
{
    // The halves are joined with no separator, so a space between them has to be in one of the
    // texts; a half not given yet counts as empty.
    setItemValue(QStringLiteral("connectLabel"), "text", statusText + serverText);
}

void StatisticDialog::setDayStatistic(double download, double upload, double percent)
{
    setStatistic(QStringLiteral("day"), download, upload, percent);
}

void StatisticDialog::setWeekStatistic(double download, double upload, double percent)
{
    setStatistic(QStringLiteral("week"), download, upload, percent);
}

void StatisticDialog::setMonthStatistic(double download, double upload, double percent)
{
    setStatistic(QStringLiteral("month"), download, upload, percent);
}

void StatisticDialog::setStatistic(const QString &period, double download, double upload, double percent)
{
    // With "day" the items are dayProgressBar, dayUploadLabel and dayDownloadLabel.
    setItemValue(period + QLatin1String("ProgressBar"), "value", static_cast<float>(percent));
    setItemValue(period + QLatin1String("UploadLabel"), "text", formatBytes(upload));
    setItemValue(period + QLatin1String("DownloadLabel"), "text", formatBytes(download));
}

QString StatisticDialog::formatBytes(double bytes)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    constexpr int lastUnit = sizeof(units) / sizeof(units[0]) - 1;
    int unit = 0;
    // 1536 is divided once and gives "1.50 KB"; exactly 1024 is not divided and gives "1024.00 B".
    // The index stops at PB, so larger values just grow in that unit.
    while (bytes > 1024 && unit < lastUnit) {
        bytes /= 1024;
        ++unit;
    }
    // QString::number is locale-independent: a '.' and no group separators.
    return QString::number(bytes, 'f', 2) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

void StatisticDialog::onOkSlot()
{
    hide();
}
