/*
 * Carries a login form's values in and out, whether or not its scene exists yet. The accessors go
 * through setItemValue and itemValue, which keep values until the scene is built, and two signals
 * of the scene's root come back as this dialog's own signals. A password change is announced by
 * setPassword before the scene is built, and by the relayed signal afterwards.
 */
#include "ui/logindialog.h"

#include <QColor>
#include <QCoreApplication>

#include "ui/brand.h"

namespace {
const QString LoginField = QStringLiteral("loginTextField");
const QString PasswordField = QStringLiteral("passwordTextField");
const QString RememberSwitch = QStringLiteral("rememberSwitch");
// Default-constructed, so empty: the name that setItemValue takes for the root item.
const QString Root;
} // namespace

LoginDialog::LoginDialog(const QString &qmlUrl)
    : Dialog(qmlUrl, nullptr)
{
    // The scene starts with an empty password; known here, a change made before the scene is
    // built is told just as the scene tells it.
    setItemValue(PasswordField, "text", QString());
    relayRootSignal("clickedOKSignal()", "onOkButtonSignal()");
    relayRootSignal("passwordChanged()", "onPasswordChanged()");
    setTitle(QCoreApplication::translate("QObject", "Ostrel login"));
}

QString LoginDialog::login()
{
    return itemValue(LoginField, "text").toString();
}

QString LoginDialog::password()
{
    return itemValue(PasswordField, "text").toString();
}

bool LoginDialog::isRememberChecked()
{
    return itemValue(RememberSwitch, "checked").toBool();
}

void LoginDialog::setLogin(const QString &text)
{
    setItemValue(LoginField, "text", text);
}

void LoginDialog::setPassword(const QString &text)
{
    // Compared before the new text is stored, or the two would always be equal. The password kept
    // by the constructor lets password() answer without building the scene; giving the same text
    // again emits nothing.
    const bool changedBeforeScene = !isBuilt() && password() != text;
    setItemValue(PasswordField, "text", text);
    if (changedBeforeScene)
        Q_EMIT onPasswordChanged();
}

void LoginDialog::setRememberChecked(bool checked)
{
    setItemValue(RememberSwitch, "checked", checked);
}

void LoginDialog::fill(const QString &login, const QString &password, bool remember, const QString &locale)
{
    setLogin(login);
    setPassword(password);
    setRememberChecked(remember);

    const Brand brand = brandFor(locale);
    setItemValue(QStringLiteral("logoImage"), "source", brand.logoUrl);
    setItemValue(QStringLiteral("mascotImage"), "source", QString());
    setItemValue(Root, "btnColor", QColor(brand.btnColor));
    setItemValue(Root, "gradientStartColor", QColor(brand.gradientStartColor));
    setItemValue(Root, "gradientFinishColor", QColor(brand.gradientFinishColor));
    // Without a colour from the brand, the label keeps the one it has.
    if (!brand.rememberLabelColor.isEmpty())
        setItemValue(Root, "rememberLabelColor", QColor(brand.rememberLabelColor));
}
