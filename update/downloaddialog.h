#pragma once

#include "ui/dialog.h"

// The small progress window shown while a new version downloads.
class DownloadDialog : public Dialog
{
public:
    explicit DownloadDialog(const QString &qmlUrl);

    // Shows fraction (0 to 1) of the download done.
    void setProgress(float fraction);
    // Shows progress without a known end, while the server announces no size.
    void setIndeterminate();
};
