/*
 * Switches one named progress bar between a known fraction and an indeterminate state.
 */
#include "update/downloaddialog.h"

namespace {
const QString ProgressBar = QStringLiteral("downloadProgressBar");
} // namespace

DownloadDialog::DownloadDialog(const QString &qmlUrl)
    : Dialog(qmlUrl)
{
}

void DownloadDialog::setProgress(float fraction)
{
    // Undoes an earlier setIndeterminate(), as the size may become known later.
    setItemValue(ProgressBar, "indeterminate", false);
    setItemValue(ProgressBar, "value", fraction);
}

void DownloadDialog::setIndeterminate()
{
    setItemValue(ProgressBar, "indeterminate", true);
}
