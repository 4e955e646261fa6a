/*
 * Creates two ed25519 signing keys in a GnuPG home of their own, exports one public key as a
 * keyring file and signs files with either key. The constructor only prepares the folder; make()
 * must succeed before sign() or the keyring is of use. Each child process gets its GNUPGHOME from
 * environment(), which keeps the keys of the user running the tests out of it.
 */
#include "AgentPackageKeys.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace zarvo::test {

AgentPackageKeys::AgentPackageKeys(const QString& folder)
    : m_home(folder + QStringLiteral("/gnupg"))
{
    QDir().mkpath(m_home);
    // Owner-only access, because gpg warns about a home folder that others can open.
    QFile::setPermissions(m_home, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

AgentPackageKeys::~AgentPackageKeys()
{
    // gpgconf finds the agent through GNUPGHOME; without this environment it would stop the agent
    // of the default home instead.
    QProcess kill;
    kill.setProcessEnvironment(environment());
    kill.start(QStringLiteral("/usr/bin/gpgconf"), { QStringLiteral("--kill"), QStringLiteral("gpg-agent") });
    kill.waitForFinished(10000);
}

bool AgentPackageKeys::make()
{
    for (const char* user : { "Vendor <vendor@agent.test>", "Other <other@agent.test>" }) {
        if (!gpg({ QStringLiteral("--passphrase"), QString(), QStringLiteral("--quick-gen-key"),
                QString::fromLatin1(user), QStringLiteral("ed25519"), QStringLiteral("sign"),
                QStringLiteral("never") }))
            return false;
    }
    QProcess exported;
    exported.setProcessEnvironment(environment());
    exported.setStandardOutputFile(keyring());
    exported.start(QStringLiteral("/usr/bin/gpg"),
        { QStringLiteral("--batch"), QStringLiteral("--export"), QStringLiteral("vendor@agent.test") });
    return exported.waitForFinished(30000) && exported.exitCode() == 0;
}

bool AgentPackageKeys::sign(const QString& path, const char* who)
{
    // In batch mode gpg will not overwrite an existing signature, so signing the same path again
    // depends on --yes.
    return gpg({ QStringLiteral("--yes"), QStringLiteral("--local-user"), QString::fromLatin1(who),
        QStringLiteral("--output"), path + QStringLiteral(".sig"), QStringLiteral("--detach-sign"), path });
}

QProcessEnvironment AgentPackageKeys::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GNUPGHOME"), m_home);
    return environment;
}

bool AgentPackageKeys::gpg(const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(environment());
    // Batch mode and loopback pinentry keep gpg from asking on a terminal or in a dialog, where it
    // would wait until the time limit.
    process.start(QStringLiteral("/usr/bin/gpg"),
        QStringList { QStringLiteral("--batch"), QStringLiteral("--pinentry-mode"), QStringLiteral("loopback") }
            + arguments);
    // An exit code means something only after a normal exit. A gpg that cannot start, crashes or
    // runs past 60 seconds counts as failed too.
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace zarvo::test
