#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <sys/types.h>

namespace zarvo::test {

// An unprivileged user of this machine, made by useradd for the test and removed with it.
class LocalUser final
{
public:
    explicit LocalUser(const QString& suffix);
    ~LocalUser();
    LocalUser(const LocalUser&) = delete;
    LocalUser& operator=(const LocalUser&) = delete;

    bool made() const { return m_uid != 0; }
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }

private:
    QString m_name;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
};

// A process running as another user (through setpriv), killed when this goes.
class ProcessAs final
{
public:
    ProcessAs(uid_t uid, gid_t gid, const QString& program, const QStringList& arguments);
    ~ProcessAs();
    ProcessAs(const ProcessAs&) = delete;
    ProcessAs& operator=(const ProcessAs&) = delete;

    QProcess& process() { return m_process; }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};

// python3-dbusmock's polkitd on the test's private system bus: it refuses every action until told
// otherwise. Gone when this goes, and polkit with it.
class PolkitMock final
{
public:
    PolkitMock();
    ~PolkitMock();
    PolkitMock(const PolkitMock&) = delete;
    PolkitMock& operator=(const PolkitMock&) = delete;

    bool started() const { return m_started; }
    bool allowAll();
    // Questions are held unanswered until released, which answers them as polkit would have.
    bool hold(bool holding);
    bool releaseHeld();
    // CancelCheckAuthorization is answered and shows in calls().
    bool acceptCancellations();
    // The calls polkit received so far, as gdbus prints them.
    QString calls() const;

private:
    bool control(const QString& method, const QVariantList& arguments);

    QProcess m_process;
    bool m_started = false;
};

} // namespace zarvo::test
