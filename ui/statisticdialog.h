/*
 * Declares a dialog that shows a connection line and the traffic of three periods.
 */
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
    // period is the scene's name prefix: "day", "week" or "month".
    void setStatistic(const QString &period, double download, double upload, double percent);
    void showConnectionLine();

    // Kept apart so that either half of the connection line can change while the other stays.
    QString serverText;
    QString statusText;
};
