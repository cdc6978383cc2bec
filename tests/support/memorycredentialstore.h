#pragma once

#include "config/credentialstore.h"

// A credential store in memory that can be told to fail.
class MemoryCredentialStore : public CredentialStore
{
public:
    QString read(QString &error) override
    {
        error = failure;
        return failure.isEmpty() ? secret : QString();
    }
    QString write(const QString &value) override
    {
        if (failure.isEmpty())
            secret = value;
        return failure;
    }
    QString remove() override
    {
        if (failure.isEmpty())
            secret.clear();
        return failure;
    }

    QString secret;
    QString failure;
};
