#pragma once

#include <QString>

// The protected per-user store that keeps the saved password digest.
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;
    // Returns the stored secret, or an empty text when there is none or the store cannot answer.
    virtual QString read(QString &error) = 0;
    // Both return an error text, empty on success.
    virtual QString write(const QString &secret) = 0;
    virtual QString remove() = 0;

    // The platform's store (the desktop secret service, the Windows Credential Manager).
    static CredentialStore &system();
};
