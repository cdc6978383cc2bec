#pragma once

#include <QString>

// One row of the brand table, keyed by the selector stored in OstrelConfig::locale.
struct Brand
{
    QString trayPrefix;
    QString logoUrl;
    QString btnColor;
    QString gradientStartColor;
    QString gradientFinishColor;
    QString rememberLabelColor; // empty: the scene keeps its own default
};

Brand brandFor(const QString &selector);

// Start-up's choice from the system locale name: the selector to store and the translation file.
struct LocaleChoice
{
    QString selector;
    QString translationFile;
};

// An executable named after a partner brand ("melvo", "ulmar") chooses that brand's row whatever
// the locale: that is how a brand is installed, since no Linux locale name can name a brand.
LocaleChoice localeChoiceFor(const QString &systemLocaleName, const QString &executableName = QString());
