#pragma once

#include "ui/dialog.h"

class StatisticDialog : public Dialog
{
    Q_OBJECT

public:
    explicit StatisticDialog(const QString &qmlUrl);

    void setStatusText(const QString &text);
    void setServerText(const QString &text);
    void setDayStatistic(double download, double upload, double percent);
    void setWeekStatistic(double download, double upload, double percent);
    void setMonthStatistic(double download, double upload, double percent);

    static QString formatBytes(double bytes);

public Q_SLOTS:
    void onOkSlot();

private:
    void setStatistic(QObject *bar, QObject *uploadLabel, QObject *downloadLabel, double download,
                      double upload, double percent);

    QObject *dayProgressBar = nullptr;
    QObject *weekProgressBar = nullptr;
    QObject *monthProgressBar = nullptr;
    QObject *dayUploadLabel = nullptr;
    QObject *weekUploadLabel = nullptr;
    QObject *monthUploadLabel = nullptr;
    QObject *dayDownloadLabel = nullptr;
    QObject *weekDownloadLabel = nullptr;
    QObject *monthDownloadLabel = nullptr;
    QObject *connectLabel = nullptr;
    QString serverText;
    QString statusText;
};
