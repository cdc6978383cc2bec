#include "ui/statisticdialog.h"

#include <QCoreApplication>

#include "ui/qmlbridge.h"

StatisticDialog::StatisticDialog(const QString &qmlUrl)
    : Dialog(qmlUrl, nullptr)
{
    dayProgressBar = findItem(QStringLiteral("dayProgressBar"));
    weekProgressBar = findItem(QStringLiteral("weekProgressBar"));
    monthProgressBar = findItem(QStringLiteral("monthProgressBar"));
    dayUploadLabel = findItem(QStringLiteral("dayUploadLabel"));
    weekUploadLabel = findItem(QStringLiteral("weekUploadLabel"));
    monthUploadLabel = findItem(QStringLiteral("monthUploadLabel"));
    dayDownloadLabel = findItem(QStringLiteral("dayDownloadLabel"));
    weekDownloadLabel = findItem(QStringLiteral("weekDownloadLabel"));
    monthDownloadLabel = findItem(QStringLiteral("monthDownloadLabel"));
    connectLabel = findItem(QStringLiteral("connectLabel"));

    connectQmlSignal(rootItem, "okClicked()", this, "onOkSlot()");

    view.setTitle(QCoreApplication::translate("QObject", "Ostrel statistics"));
}

void StatisticDialog::setStatusText(const QString &text)
{
    statusText = text;
    setItemProperty(connectLabel, "text", statusText + serverText);
}

void StatisticDialog::setServerText(const QString &text)
{
    serverText = text;
    setItemProperty(connectLabel, "text", statusText + serverText);
}

void StatisticDialog::setDayStatistic(double download, double upload, double percent)
{
    setStatistic(dayProgressBar, dayUploadLabel, dayDownloadLabel, download, upload, percent);
}

void StatisticDialog::setWeekStatistic(double download, double upload, double percent)
{
    setStatistic(weekProgressBar, weekUploadLabel, weekDownloadLabel, download, upload, percent);
}

void StatisticDialog::setMonthStatistic(double download, double upload, double percent)
{
    setStatistic(monthProgressBar, monthUploadLabel, monthDownloadLabel, download, upload, percent);
}

void StatisticDialog::setStatistic(QObject *bar, QObject *uploadLabel, QObject *downloadLabel, double download,
                                   double upload, double percent)
{
    setItemProperty(bar, "value", static_cast<float>(percent));
    setItemProperty(uploadLabel, "text", formatBytes(upload));
    setItemProperty(downloadLabel, "text", formatBytes(download));
}

QString StatisticDialog::formatBytes(double bytes)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    constexpr int lastUnit = sizeof(units) / sizeof(units[0]) - 1;
    int unit = 0;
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
