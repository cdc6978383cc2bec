/*
 * Gives callers typed access to a login form's fields and signals its OK click and password
 * changes.
 */
#pragma once

#include "ui/dialog.h"

class LoginDialog : public Dialog
{
    Q_OBJECT

public:
    explicit LoginDialog(const QString &qmlUrl);

    QString login();
    QString password();
    bool isRememberChecked();
    void setLogin(const QString &text);
    void setPassword(const QString &text);
    void setRememberChecked(bool checked);
    void fill(const QString &login, const QString &password, bool remember, const QString &locale);

Q_SIGNALS:
    /* The constructor relays to these by name, in strings that the compiler does not check. */
    void onOkButtonSignal();
    void onPasswordChanged();
};
