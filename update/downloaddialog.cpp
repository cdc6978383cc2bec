#include "update/downloaddialog.h"

#include <QVariant>

DownloadDialog::DownloadDialog(const QString &qmlUrl)
    : Dialog(qmlUrl)
{
    progressBar = findItem(QStringLiteral("downloadProgressBar"));
}

void DownloadDialog::setProgress(float fraction)
{
    if (!progressBar)
        return;
    progressBar->setProperty("indeterminate", false);
    progressBar->setProperty("value", fraction);
}

void DownloadDialog::setIndeterminate()
{
    if (progressBar)
        progressBar->setProperty("indeterminate", true);
}
