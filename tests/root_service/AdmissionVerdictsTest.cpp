// Verdicts of admission kept by the identities of a program and its signature file, with real processes
// running a signed copy of sleep in root's own folder right below / (as an installed program lies).

#include "ZarvoRootService/ClientAdmission.h"

#include "TestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo::test {
namespace {

const QString admittedIdentifier = QStringLiteral("com.tessarivane.vpn.client");

// Far ahead: every file counts as settled, so each verdict is kept at once.
qint64 settledClock()
{
    return QDateTime::currentMSecsSinceEpoch() * 1'000'000 + 3'600'000'000'000;
}

FileIdentity currentIdentity(const QString& path)
{
    struct stat status
    {
    };
    ::lstat(QFile::encodeName(path).constData(), &status);
    return FileIdentity::of(status);
}

bool writeBytesTo(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    return file.open(mode) && file.write(bytes) == bytes.size();
}

// A copy of sleep that differs in one byte of its section table, which the loader never reads.
QByteArray otherProgram()
{
    QFile original(QStringLiteral("/usr/bin/sleep"));
    if (!original.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = original.readAll();
    bytes[bytes.size() - 1] = static_cast<char>(bytes.back() ^ 0x01);
    return bytes;
}

class AdmissionVerdictsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZARVO_SKIP_UNLESS_ROOT("only programs root owns, in folders only root may change, have verdicts kept");
        ASSERT_TRUE(m_folder.isValid());
    }

    void TearDown() override { stop(); }

    // A program in `folder`, signed by the trusted key under `identifier` (none: unsigned).
    void install(const QString& folder, const QString& identifier)
    {
        m_program = folder + QStringLiteral("/client");
        QFile::remove(m_program);
        QFile::remove(CodeSignature::signaturePath(m_program));
        ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/sleep"), m_program));
        ASSERT_EQ(::chmod(QFile::encodeName(m_program).constData(), 0755), 0);
        if (!identifier.isEmpty())
            sign(identifier);
    }

    void sign(const QString& identifier)
    {
        const auto digest = CodeSignature::fileDigest(m_program);
        ASSERT_TRUE(digest.has_value());
        ASSERT_TRUE(writeBytesTo(CodeSignature::signaturePath(m_program), *m_key.signatureFile(*digest, identifier),
            QIODevice::WriteOnly | QIODevice::Truncate));
    }

    // The peer of a connection the running program made, as the kernel would name it.
    PeerIdentity start()
    {
        stop();
        m_process.start(m_program, { QStringLiteral("1000") });
        EXPECT_TRUE(m_process.waitForStarted());
        const auto pid = static_cast<pid_t>(m_process.processId());
        return { ::getuid(), ::getgid(), pid, processStartTime(pid).value_or(0) };
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished();
    }

    // Until the file clock has moved past the times of both files: a change then shows in them.
    void waitForTheFileClock()
    {
        const QString probe = m_folder.path() + QStringLiteral("/probe");
        const qint64 latest = std::max(
            currentIdentity(m_program).changedNs, currentIdentity(CodeSignature::signaturePath(m_program)).changedNs);
        ASSERT_TRUE(
            waitUntil([&] { return writeBytesTo(probe, "tick") && currentIdentity(probe).changedNs > latest; }));
        QFile::remove(probe);
    }

    ClientAdmission admission() const
    {
        return ClientAdmission(
            *SignatureVerifier::fromPublicPem(m_key.publicPem()), { admittedIdentifier }, settledClock);
    }

    QTemporaryDir m_folder { QStringLiteral("/zarvo-admission-XXXXXX") };
    SigningKey m_key = *SigningKey::generate();
    QString m_program;
    QProcess m_process;
};

TEST_F(AdmissionVerdictsTest, AVerdictKeptOnAProgramNeverOutlivesAChangeOfItsFiles)
{
    struct Case
    {
        const char* name;
        std::function<void()> change;
        bool admittedAfter;
    };
    const Case cases[] = {
        { "the program replaced by another file",
            [this] {
                const QString replacement = m_folder.path() + QStringLiteral("/replacement");
                ASSERT_TRUE(writeBytesTo(replacement, otherProgram()));
                ASSERT_EQ(::chmod(QFile::encodeName(replacement).constData(), 0755), 0);
                ASSERT_EQ(
                    ::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(m_program).constData()), 0);
            },
            false },
        // Same inode, same size: only its times tell.
        { "the program rewritten in place", [this] { ASSERT_TRUE(writeBytesTo(m_program, otherProgram())); }, false },
        { "the signature file touched",
            [this] {
                ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(CodeSignature::signaturePath(m_program)).constData(),
                              nullptr, 0),
                    0);
            },
            true },
        { "the signature file rewritten for another identifier",
            [this] { sign(QStringLiteral("com.tessarivane.other")); }, false },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        install(m_folder.path(), admittedIdentifier);
        const ClientAdmission judge = admission();
        const PeerIdentity first = start();
        ASSERT_TRUE(judge.admit(first).has_value());
        const auto known = judge.admitKnown(first);
        ASSERT_TRUE(known.has_value());
        EXPECT_EQ(known->identifier, admittedIdentifier);
        EXPECT_EQ(known->peer.pid, first.pid);
        EXPECT_EQ(known->file, executableFile(first.pid));

        // The running program cannot be written; the next process runs what the path holds then.
        stop();
        waitForTheFileClock();
        testCase.change();
        const PeerIdentity next = start();
        EXPECT_FALSE(judge.admitKnown(next).has_value());
        EXPECT_EQ(judge.admit(next).has_value(), testCase.admittedAfter);
        // Judged afresh, the program keeps its new verdict: a refused one is refused again.
        EXPECT_EQ(judge.admitKnown(next).has_value(), testCase.admittedAfter);
        EXPECT_EQ(judge.admit(next).has_value(), testCase.admittedAfter);
    }
}

TEST_F(AdmissionVerdictsTest, ARefusedProgramStaysRefusedBesideAnAdmittedOne)
{
    install(m_folder.path(), admittedIdentifier);
    const ClientAdmission judge = admission();
    const PeerIdentity admitted = start();
    ASSERT_TRUE(judge.admit(admitted).has_value());
    ASSERT_TRUE(judge.admitKnown(admitted).has_value());
    const QString signedProgram = m_program;
    stop();

    // Unsigned, then signed under an identifier the service does not allow.
    QTemporaryDir other(QStringLiteral("/zarvo-admission-XXXXXX"));
    for (const QString& identifier : { QString(), QStringLiteral("com.tessarivane.other") }) {
        SCOPED_TRACE(identifier.isEmpty() ? "unsigned" : "another identifier");
        install(other.path(), identifier);
        const PeerIdentity refused = start();
        for (int attempt = 0; attempt < 2; ++attempt) {
            EXPECT_FALSE(judge.admitKnown(refused).has_value());
            EXPECT_FALSE(judge.admit(refused).has_value());
        }
    }
    m_program = signedProgram;
    EXPECT_TRUE(judge.admitKnown(start()).has_value());
}

TEST_F(AdmissionVerdictsTest, NoVerdictIsKeptOnFilesAUserCouldChange)
{
    QTemporaryDir shared; // under the temporary folder anyone may write to
    struct Case
    {
        const char* name;
        QString folder;
        std::function<void()> loosen;
    };
    const Case cases[] = {
        { "a program in a folder anyone may write to", shared.path(), [] {} },
        { "a signature file another user owns", m_folder.path(),
            [this] {
                ASSERT_EQ(::chown(QFile::encodeName(CodeSignature::signaturePath(m_program)).constData(), 65534, 0), 0);
            } },
        { "a signature file its group may write", m_folder.path(),
            [this] {
                ASSERT_EQ(::chmod(QFile::encodeName(CodeSignature::signaturePath(m_program)).constData(), 0664), 0);
            } },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        install(testCase.folder, admittedIdentifier);
        testCase.loosen();
        const ClientAdmission judge = admission();
        const PeerIdentity peer = start();
        ASSERT_TRUE(judge.admit(peer).has_value());
        EXPECT_FALSE(judge.admitKnown(peer).has_value());
    }
}

TEST_F(AdmissionVerdictsTest, ProgramsJudgedAtStartAreAdmittedFromTheirFirstClient)
{
    QTemporaryDir shared;
    struct Case
    {
        const char* name;
        QString folder;
        QString identifier;
        bool known;
    };
    const Case cases[] = {
        { "an allowed program only root may change", m_folder.path(), admittedIdentifier, true },
        { "a program signed under another identifier", m_folder.path(), QStringLiteral("com.tessarivane.other"),
            false },
        { "an allowed program a user could change", shared.path(), admittedIdentifier, false },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        install(testCase.folder, testCase.identifier);
        const ClientAdmission judge = admission();
        judge.remember({ m_program });
        EXPECT_EQ(judge.admitKnown(start()).has_value(), testCase.known);
    }
}

// Such a program is read on every connection: past the limit, a user's copy costs the service nothing to refuse.
TEST_F(AdmissionVerdictsTest, AProgramAUserCouldChangeIsRefusedUnreadPastTheLimit)
{
    QTemporaryDir shared;
    struct Case
    {
        const char* name;
        QString folder;
        bool admitted;
    };
    const Case cases[] = {
        { "in a folder anyone may write to", shared.path(), false },
        { "in a folder only root may change", m_folder.path(), true },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        install(testCase.folder, {});
        // The loader never reads past the sections it maps.
        ASSERT_EQ(
            ::truncate(QFile::encodeName(m_program).constData(), ClientAdmission::maxChangeableProgramSize + 1), 0);
        sign(admittedIdentifier);
        const auto verdict = admission().admit(start());
        EXPECT_EQ(verdict.has_value(), testCase.admitted);
        if (!testCase.admitted) {
            EXPECT_TRUE(verdict.error().reason.contains(QStringLiteral("too large")))
                << qPrintable(verdict.error().reason);
        }
    }
}

} // namespace
} // namespace zarvo::test
