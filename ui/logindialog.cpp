#include "ui/logindialog.h"

#include <QColor>
#include <QCoreApplication>

#include "ui/brand.h"
#include "ui/qmlbridge.h"

LoginDialog::LoginDialog(const QString &qmlUrl)
    : Dialog(qmlUrl, nullptr)
{
    passwordField = findItem(QStringLiteral("passwordTextField"));
    loginField = findItem(QStringLiteral("loginTextField"));
    rememberSwitch = findItem(QStringLiteral("rememberSwitch"));

    connectQmlSignal(rootItem, "clickedOKSignal()", this, "onOkButtonSignal()");
    connectQmlSignal(rootItem, "passwordChanged()", this, "onPasswordChanged()");

    view.setTitle(QCoreApplication::translate("QObject", "Ostrel login"));
}

QString LoginDialog::login() const
{
    return itemProperty(loginField, "text").toString();
}

QString LoginDialog::password() const
{
    return itemProperty(passwordField, "text").toString();
}

bool LoginDialog::isRememberChecked() const
{
    return itemProperty(rememberSwitch, "checked").toBool();
}

void LoginDialog::setLogin(const QString &text)
{
    setItemProperty(loginField, "text", text);
}

void LoginDialog::setPassword(const QString &text)
{
    setItemProperty(passwordField, "text", text);
}

void LoginDialog::fill(const QString &login, const QString &password, bool remember, const QString &locale)
{
    setLogin(login);
    setPassword(password);
    setItemProperty(rememberSwitch, "checked", remember);

    QObject *logoImage = findItem(QStringLiteral("logoImage"));
    QObject *mascotImage = findItem(QStringLiteral("mascotImage"));

    const Brand brand = brandFor(locale);
    setItemProperty(logoImage, "source", brand.logoUrl);
    setItemProperty(mascotImage, "source", QString());
    setItemProperty(rootItem, "btnColor", QColor(brand.btnColor));
    setItemProperty(rootItem, "gradientStartColor", QColor(brand.gradientStartColor));
    setItemProperty(rootItem, "gradientFinishColor", QColor(brand.gradientFinishColor));
    if (!brand.rememberLabelColor.isEmpty())
        setItemProperty(rootItem, "rememberLabelColor", QColor(brand.rememberLabelColor));
}
