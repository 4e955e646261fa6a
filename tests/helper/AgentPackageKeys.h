#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace zarvo::test {

// OpenPGP keys made at test time in a GNUPGHOME of their own under `folder`: the vendor's, whose public half
// is the keyring the helper trusts, and another.
class AgentPackageKeys
{
public:
    explicit AgentPackageKeys(const QString& folder);
    // gpg starts an agent for the key generation; it must not outlive the test.
    ~AgentPackageKeys();

    bool make();
    // Writes "<path>.sig", a detached signature by `who` ("vendor@agent.test" or "other@agent.test").
    bool sign(const QString& path, const char* who);

    QString keyring() const { return m_home + QStringLiteral("/vendor.gpg"); }

private:
    QProcessEnvironment environment() const;
    bool gpg(const QStringList& arguments);

    QString m_home;
};

} // namespace zarvo::test
