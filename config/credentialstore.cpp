#include "config/credentialstore.h"
#include "config/ostrelconfig.h"

#include <QEventLoop>
#include <QTimer>
#include <qt5keychain/keychain.h>

namespace {

// A store job that does not answer in time (a secret service asking for a password nobody
// types, say) is given up, so start-up and exit never hang on it.
constexpr int JobTimeoutMs = 5000;
const QString Service = QStringLiteral("ostrel");

// One entry per user and client folder, so a client run with a folder of its own (a demo, say)
// never replaces the password the user's own client keeps.
QString entryKey()
{
    const QByteArray user = qEnvironmentVariableIsSet("USER") ? qgetenv("USER") : qgetenv("USERNAME");
    return QString::fromLocal8Bit(user) + QLatin1Char(':') + clientFolder();
}

// Runs the job to its end or to the time-out; returns an error text, empty on success.
QString runJob(QKeychain::Job *job)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(entryKey());
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(JobTimeoutMs, &loop, &QEventLoop::quit);
    job->start();
    if (!finished)
        loop.exec();
    if (!finished) {
        // The job may still finish later; let it delete itself then.
        QObject::disconnect(job, nullptr, &loop, nullptr);
        job->setAutoDelete(true);
        return QStringLiteral("the credential store did not answer within %1 ms").arg(JobTimeoutMs);
    }
    QString error;
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        error = job->errorString().isEmpty() ? QStringLiteral("unknown credential store error") : job->errorString();
    return error;
}

class KeychainCredentialStore : public CredentialStore
{
public:
    QString read(QString &error) override
    {
        auto *job = new QKeychain::ReadPasswordJob(Service);
        error = runJob(job);
        if (job->autoDelete()) // timed out: the job deletes itself when it ends
            return {};
        const QString secret = error.isEmpty() ? job->textData() : QString();
        delete job;
        return secret;
    }

    QString write(const QString &secret) override
    {
        auto *job = new QKeychain::WritePasswordJob(Service);
        job->setTextData(secret);
        return finish(job);
    }

    QString remove() override { return finish(new QKeychain::DeletePasswordJob(Service)); }

private:
    static QString finish(QKeychain::Job *job)
    {
        const QString error = runJob(job);
        if (!job->autoDelete())
            delete job;
        return error;
    }
};

} // namespace

CredentialStore &CredentialStore::system()
{
    static KeychainCredentialStore store;
    return store;
}
