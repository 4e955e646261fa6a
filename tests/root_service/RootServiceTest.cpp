#include "TestSupport.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoHelper/Core/ReplyOnce.h"
#include "ZarvoRootService/CodeSignature.h"
#include "ZarvoRootService/LogLine.h"
#include "ZarvoRootService/PathConfinement.h"
#include "ZarvoRootService/ServiceSettings.h"
#include "ZarvoRootService/UserDataRoots.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace zarvo {
namespace {

class PathConfinementTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root = m_folder.path() + "/home/Zarvo Client";
        QDir().mkpath(m_root + "/run");
        QDir().mkpath(m_root + "/cnf");
        QDir().mkpath(m_folder.path() + "/outside");
        QDir().mkpath(m_folder.path() + "/home/Zarvo Client more");
        QFile(m_root + "/run/update.pkg").open(QIODevice::WriteOnly);
        QFile::link(m_folder.path() + "/outside", m_root + "/out");
        QFile::link(m_root + "/cnf", m_root + "/config-link");
        QFile::link(m_folder.path() + "/outside/new.pkg", m_root + "/run/dangling.pkg");
        QFile::link(m_folder.path() + "/outside/nothing", m_root + "/run/dangling-folder");
    }

    QTemporaryDir m_folder;
    QString m_root;
};

TEST_F(PathConfinementTest, AcceptsOnlyPathsThatStayInTheDataRoot)
{
    struct Case
    {
        const char* name;
        QString path;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        { "existing file", m_root + "/run/update.pkg", m_root + "/run/update.pkg" },
        { "redundant separators and dots", m_root + "//run/./update.pkg", m_root + "/run/update.pkg" },
        { "the root itself", m_root, m_root },
        { "missing leaf in a missing folder", m_root + "/run/new/agent.deb", m_root + "/run/new/agent.deb" },
        { "link inside to inside, resolved", m_root + "/config-link/a.ovpn", m_root + "/cnf/a.ovpn" },
        { "relative", "run/update.pkg", std::nullopt },
        { "empty", "", std::nullopt },
        { "parent component", m_root + "/run/../run/update.pkg", std::nullopt },
        { "two dots inside a name", m_root + "/run/a..b", std::nullopt },
        { "outside", m_folder.path() + "/outside/x.pkg", std::nullopt },
        { "link out of the root", m_root + "/out/x.pkg", std::nullopt },
        { "link out of the root, missing leaf below", m_root + "/out/new/x.pkg", std::nullopt },
        { "dangling link leading out", m_root + "/run/dangling.pkg", std::nullopt },
        { "below a dangling link", m_root + "/run/dangling-folder/x.pkg", std::nullopt },
        { "sibling sharing the name's start", m_folder.path() + "/home/Zarvo Client more/x.pkg", std::nullopt },
        { "the system root", "/", std::nullopt },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(confinedPath(testCase.path, m_root, ::geteuid()), testCase.expected);
    }
}

TEST_F(PathConfinementTest, RefusesEverythingWhenTheRootIsMissing)
{
    const QString missingRoot = m_folder.path() + "/nobody-home/Zarvo Client";
    EXPECT_EQ(confinedPath(missingRoot + "/run/x.pkg", missingRoot, ::geteuid()), std::nullopt);
    EXPECT_EQ(confinedPath(missingRoot, missingRoot, ::geteuid()), std::nullopt);
}

TEST_F(PathConfinementTest, ARootReachedThroughALinkIsComparedResolved)
{
    const QString linkedRoot = m_folder.path() + "/linked-root";
    ASSERT_TRUE(QFile::link(m_root, linkedRoot));
    EXPECT_EQ(confinedPath(linkedRoot + "/run/update.pkg", linkedRoot, ::geteuid()), m_root + "/run/update.pkg");
    EXPECT_EQ(confinedPath(m_root + "/run/update.pkg", linkedRoot, ::geteuid()), m_root + "/run/update.pkg");
}

TEST_F(PathConfinementTest, ARootThatLeadsToAFolderOfSomeoneElseConfinesNothing)
{
    // A user who replaces their data root with a link to a system folder.
    const uid_t user = 4242;
    const QString linkedRoot = m_folder.path() + "/linked-root";
    ASSERT_TRUE(QFile::link("/etc", linkedRoot));
    EXPECT_EQ(confinedPath(linkedRoot + "/profile.d/zarvo.sh", linkedRoot, user), std::nullopt);
    EXPECT_EQ(confinedPath("/etc/profile.d/zarvo.sh", linkedRoot, user), std::nullopt);
    EXPECT_EQ(confinedPath(m_root + "/run/update.pkg", m_root, user), std::nullopt);
    // A root named by the service's own settings is taken as it is.
    EXPECT_EQ(confinedPath("/etc/hostname", linkedRoot, std::nullopt), QString("/etc/hostname"));
}

TEST(UserDataRootsTest, DerivesTheRootFromTheUsersHomeUnlessABaseIsSet)
{
    const passwd* root = getpwuid(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(
        UserDataRoots().rootFor(0), QString::fromLocal8Bit(root->pw_dir) + "/.local/share/Tessarivane/Zarvo Client");
    EXPECT_EQ(UserDataRoots().rootFor(3999999), std::nullopt);
    EXPECT_EQ(UserDataRoots("/srv/roots/").rootFor(1000), QString("/srv/roots/1000"));
}

TEST(LogLineTest, LineBreaksAreWrittenOut)
{
    EXPECT_EQ(singleLogLine("refused: /tmp/a\nforged\r\n"), QString("refused: /tmp/a\\nforged\\r\\n"));
    EXPECT_EQ(singleLogLine("plain %s line"), QString("plain %s line"));
}

class CodeSignatureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_file = m_folder.path() + "/program";
        QFile file(m_file);
        file.open(QIODevice::WriteOnly);
        file.write("program bytes");
    }

    void sign(const SigningKey& key, const QString& identifier)
    {
        QFile signature(CodeSignature::signaturePath(m_file));
        signature.open(QIODevice::WriteOnly | QIODevice::Truncate);
        signature.write(*key.signatureFile(*CodeSignature::fileDigest(m_file), identifier));
    }

    void writeSignature(const QByteArray& content)
    {
        QFile signature(CodeSignature::signaturePath(m_file));
        signature.open(QIODevice::WriteOnly | QIODevice::Truncate);
        signature.write(content);
    }

    std::expected<SignedIdentity, SignatureError> verify() const
    {
        return m_verifier.verify(m_file, CodeSignature::signaturePath(m_file));
    }

    QTemporaryDir m_folder;
    QString m_file;
    SigningKey m_key = *SigningKey::generate();
    SignatureVerifier m_verifier = *SignatureVerifier::fromPublicPem(m_key.publicPem());
};

TEST_F(CodeSignatureTest, VerifiesTheIdentifierOfASignedFile)
{
    sign(m_key, "com.tessarivane.vpn.client");
    const auto identity = verify();
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->identifier, "com.tessarivane.vpn.client");
    EXPECT_EQ(identity->keyId, m_key.keyId());
    // A key read back from its PEM signs alike.
    const auto reloaded = SigningKey::fromPrivatePem(m_key.privatePem());
    ASSERT_TRUE(reloaded.has_value());
    EXPECT_EQ(reloaded->keyId(), m_key.keyId());
}

// An update package's signature names its version: another version written into it no longer verifies.
TEST_F(CodeSignatureTest, AVersionedSignatureCoversItsVersion)
{
    const QByteArray digest = *CodeSignature::fileDigest(m_file);
    const QByteArray signature = *m_key.signatureFile(digest, "com.tessarivane.vpn.client.pkg", "3.1.0");
    writeSignature(signature);
    const auto identity = verify();
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->version, "3.1.0");

    struct Case
    {
        const char* name;
        std::function<void(QJsonObject&)> change;
    };
    const Case cases[] = {
        { "another version", [](QJsonObject& object) { object["version"] = "9.0.0"; } },
        { "the version left out", [](QJsonObject& object) { object.remove("version"); } },
        { "read as a signature without a version",
            [](QJsonObject& object) { object["format"] = "zarvo-detached-signature-1"; } },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QJsonObject object = QJsonDocument::fromJson(signature).object();
        testCase.change(object);
        writeSignature(QJsonDocument(object).toJson());
        EXPECT_FALSE(verify().has_value());
    }
    // A program's signature names none.
    writeSignature(*m_key.signatureFile(digest, "com.tessarivane.vpn.client"));
    ASSERT_TRUE(verify().has_value());
    EXPECT_TRUE(verify()->version.isEmpty());
}

TEST_F(CodeSignatureTest, RefusesWhatTheTrustedKeyDidNotSignAsItIs)
{
    struct Case
    {
        const char* name;
        std::function<void()> spoil;
        SignatureError::Code expected;
    };
    const Case cases[] = {
        { "no signature", [this] { QFile::remove(CodeSignature::signaturePath(m_file)); },
            SignatureError::Code::signatureMissing },
        { "another key", [this] { sign(*SigningKey::generate(), "com.tessarivane.vpn.client"); },
            SignatureError::Code::wrongSigner },
        { "changed file",
            [this] {
                QFile file(m_file);
                file.open(QIODevice::Append);
                file.write("!");
            },
            SignatureError::Code::contentChanged },
        { "identifier edited in the signature file",
            [this] {
                QFile file(CodeSignature::signaturePath(m_file));
                file.open(QIODevice::ReadOnly);
                const QByteArray text = file.readAll().replace("vpn.client", "vpn.clienx");
                file.close();
                file.open(QIODevice::WriteOnly | QIODevice::Truncate);
                file.write(text);
            },
            SignatureError::Code::badSignature },
        // Written by anyone: it names the trusted key and the program's digest, but the key did not sign it.
        { "forged signature of a program that is never read",
            [this] {
                QFile file(CodeSignature::signaturePath(m_file));
                file.open(QIODevice::ReadOnly);
                QByteArray text = file.readAll();
                file.close();
                const qsizetype start = text.indexOf("\"signature\": \"") + 14;
                text.replace(start, 4, "AAAA");
                file.open(QIODevice::WriteOnly | QIODevice::Truncate);
                file.write(text);
                QFile::remove(m_file);
            },
            SignatureError::Code::badSignature },
        { "oversized signature file",
            [this] {
                QFile file(CodeSignature::signaturePath(m_file));
                file.open(QIODevice::WriteOnly | QIODevice::Truncate);
                file.write(QByteArray(CodeSignature::maxSignatureFileSize + 1, ' '));
            },
            SignatureError::Code::signatureUnreadable },
        // Opening a FIFO to read it would wait for a writer that never comes.
        { "signature is a FIFO",
            [this] {
                QFile::remove(CodeSignature::signaturePath(m_file));
                ::mkfifo(QFile::encodeName(CodeSignature::signaturePath(m_file)).constData(), 0600);
            },
            SignatureError::Code::signatureNotRegular },
        { "signature is a folder",
            [this] {
                QFile::remove(CodeSignature::signaturePath(m_file));
                QDir().mkdir(CodeSignature::signaturePath(m_file));
            },
            SignatureError::Code::signatureNotRegular },
        { "signature is a link to a valid one",
            [this] {
                QFile::rename(CodeSignature::signaturePath(m_file), m_file + ".real");
                QFile::link(m_file + ".real", CodeSignature::signaturePath(m_file));
            },
            SignatureError::Code::signatureNotRegular },
        { "program is a FIFO",
            [this] {
                QFile::remove(m_file);
                ::mkfifo(QFile::encodeName(m_file).constData(), 0600);
            },
            SignatureError::Code::fileNotRegular },
        // Sparse: refused by its size before a byte is read.
        { "program over the size limit", [this] { QFile::resize(m_file, CodeSignature::maxSignedFileSize + 1); },
            SignatureError::Code::fileTooLarge },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        sign(m_key, "com.tessarivane.vpn.client");
        testCase.spoil();
        const auto identity = verify();
        ASSERT_FALSE(identity.has_value());
        EXPECT_EQ(identity.error().code, testCase.expected);
        // Neither a FIFO nor a folder can be written over.
        QFile::remove(m_file);
        QFile::remove(CodeSignature::signaturePath(m_file));
        QDir().rmdir(CodeSignature::signaturePath(m_file));
        SetUp();
    }
}

FileIdentity identityOf(const QString& path)
{
    struct stat status
    {
    };
    ::stat(QFile::encodeName(path).constData(), &status);
    return FileIdentity::of(status);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Root's own folder on the machine's disk, as an installed program's is: the cache keeps its files' digests. It is
// made right below /, since the build tree may lie under a folder anyone can write to (/tmp).
TEST(FileDigestCacheTest, RemembersOnlySettledFilesAndNeverServesAChangedOne)
{
    ZARVO_SKIP_UNLESS_ROOT("only files root owns, in folders only root may change, are remembered");
    QTemporaryDir folder(QStringLiteral("/zarvo-digest-XXXXXX"));
    const QString program = folder.path() + "/program";
    writeFile(program, "first bytes");

    // A file written just now may still change within the same tick of the file clock.
    FileDigestCache fresh;
    ASSERT_TRUE(CodeSignature::fileDigest(program, &fresh).has_value());
    EXPECT_FALSE(fresh.find(identityOf(program)).has_value());

    // A clock far ahead makes every file settled.
    FileDigestCache cache([] { return QDateTime::currentMSecsSinceEpoch() * 1'000'000 + 3'600'000'000'000; });
    const auto first = CodeSignature::fileDigest(program, &cache);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(cache.find(identityOf(program)), *first);

    // Rewritten in place with as many bytes, once the file clock has moved on.
    const FileIdentity remembered = identityOf(program);
    const QString probe = folder.path() + "/probe";
    ASSERT_TRUE(test::waitUntil([&] {
        writeFile(probe, "tick");
        return identityOf(probe).changedNs > remembered.changedNs;
    }));
    writeFile(program, "other bytes");
    const auto rewritten = CodeSignature::fileDigest(program, &cache);
    ASSERT_TRUE(rewritten.has_value());
    EXPECT_EQ(*rewritten, QCryptographicHash::hash("other bytes", QCryptographicHash::Sha256).toHex());

    // Replaced by another file of the same size.
    writeFile(probe, "third bytes");
    ASSERT_TRUE(QFile::remove(program));
    ASSERT_TRUE(QFile::rename(probe, program));
    const auto replaced = CodeSignature::fileDigest(program, &cache);
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(*replaced, QCryptographicHash::hash("third bytes", QCryptographicHash::Sha256).toHex());
}

TEST(FileDigestCacheTest, NeverRemembersAFileOthersCouldChange)
{
    ZARVO_SKIP_UNLESS_ROOT("the files are made as root, with the owners and modes of each case");
    const auto settled = [] { return QDateTime::currentMSecsSinceEpoch() * 1'000'000 + 3'600'000'000'000; };
    QTemporaryDir rootFolder(QStringLiteral("/zarvo-digest-XXXXXX"));
    QTemporaryDir worldFolder; // under the shared temporary folder, which anyone may write to
    struct Case
    {
        const char* name;
        QString folder;
        uid_t owner;
        mode_t mode;
        bool remembered;
    };
    const Case cases[] = {
        { "root's file in root's folders", rootFolder.path(), 0, 0755, true },
        { "a file another user owns", rootFolder.path(), 65534, 0755, false },
        { "a file its group may write", rootFolder.path(), 0, 0775, false },
        { "a file anyone may write", rootFolder.path(), 0, 0757, false },
        { "root's file in a folder anyone may write to", worldFolder.path(), 0, 0755, false },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QString program = testCase.folder + "/program";
        writeFile(program, testCase.name);
        ASSERT_EQ(::chown(QFile::encodeName(program).constData(), testCase.owner, 0), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), testCase.mode), 0);
        FileDigestCache cache(settled);
        ASSERT_TRUE(CodeSignature::fileDigest(program, &cache).has_value());
        EXPECT_EQ(cache.find(identityOf(program)).has_value(), testCase.remembered);
        QFile::remove(program);
    }
}

// An image attached through a loop device, as a desktop user may attach one: its blocks can be changed
// while it is unmounted and every attribute of the file comes back as it was.
TEST(FileDigestCacheTest, AFileOnALoopMountedImageIsReadAgainAfterItsBlocksChanged)
{
    ZARVO_SKIP_UNLESS_ROOT("the test attaches and mounts an image");
    QTemporaryDir folder(test::binDirectory() + "/loop-XXXXXX");
    const QString image = folder.path() + "/image";
    const QString mountPoint = folder.path() + "/mnt";
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    const auto run = [](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    };
    ASSERT_TRUE(run("/usr/bin/truncate", { "-s", "8M", image }));
    ASSERT_TRUE(run("/usr/sbin/mkfs.ext4", { "-q", "-F", image }));
    const auto mount = [&] { return run("/usr/bin/mount", { "-o", "loop", image, mountPoint }); };
    const auto unmount = [&] { return run("/usr/bin/umount", { "-d", mountPoint }); };
    ASSERT_TRUE(mount());
    struct Unmount
    {
        std::function<bool()> undo;
        ~Unmount() { (void)undo(); }
    } cleanup { unmount };

    const QByteArray signedBytes(4096, 'S');
    const QByteArray swappedBytes(4096, 'U');
    const QString program = mountPoint + "/program";
    writeFile(program, signedBytes);
    ASSERT_EQ(::chmod(QFile::encodeName(program).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(mountPoint).constData(), 0755), 0);
    const SigningKey key = *SigningKey::generate();
    const SignatureVerifier verifier = *SignatureVerifier::fromPublicPem(key.publicPem());
    const auto digest = CodeSignature::fileDigest(program);
    ASSERT_TRUE(digest.has_value());
    writeFile(CodeSignature::signaturePath(program), *key.signatureFile(*digest, "com.tessarivane.vpn.client"));
    const FileIdentity before = identityOf(program);
    // Past the settling time, as a program installed long ago.
    FileDigestCache cache([] { return QDateTime::currentMSecsSinceEpoch() * 1'000'000 + 3'600'000'000'000; });
    ASSERT_TRUE(CodeSignature::fileDigest(program, &cache).has_value());
    EXPECT_FALSE(cache.find(before).has_value());
    ASSERT_TRUE(verifier.verify(program, CodeSignature::signaturePath(program)).has_value());

    // The file's block, found while mounted and overwritten in the image while unmounted.
    ASSERT_TRUE(unmount());
    QFile bytes(image);
    ASSERT_TRUE(bytes.open(QIODevice::ReadWrite));
    const QByteArray whole = bytes.readAll();
    const qsizetype offset = whole.indexOf(signedBytes);
    ASSERT_GE(offset, 0);
    ASSERT_TRUE(bytes.seek(offset));
    ASSERT_EQ(bytes.write(swappedBytes), swappedBytes.size());
    bytes.close();
    ASSERT_TRUE(mount());
    ASSERT_EQ(identityOf(program), before);

    EXPECT_EQ(*CodeSignature::fileDigest(program, &cache),
        QCryptographicHash::hash(swappedBytes, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(verifier.verify(program, CodeSignature::signaturePath(program)).error().code,
        SignatureError::Code::contentChanged);
}

TEST(SignatureVerifierTest, AcceptsOnlyEd25519PublicKeys)
{
    EXPECT_FALSE(SignatureVerifier::fromPublicPem("not a key").has_value());
    EXPECT_FALSE(SignatureVerifier::fromPublicKeyFile("/nonexistent/key.pem").has_value());
}

TEST(ReplyOnceTest, DeliversOnlyTheFirstOfRacingReplies)
{
    std::atomic<int> delivered = 0;
    std::atomic<int> firstCode = -1;
    ReplyOnce reply([&](std::int32_t code, QByteArrayView, ReplyOnce::Message) {
        ++delivered;
        firstCode = code;
    });
    std::vector<std::thread> threads;
    for (int code = 0; code < 8; ++code)
        threads.emplace_back([&reply, code] { reply(code, "answer"); });
    for (auto& thread : threads)
        thread.join();
    reply(99, "late");
    EXPECT_EQ(delivered, 1);
    EXPECT_NE(firstCode, 99);
}

} // namespace
} // namespace zarvo

TEST(ServiceSettings, commandLineBeatsConfigurationBeatsDefault)
{
    const QString config = zarvo::test::processRoot() + "/service.json";
    ASSERT_TRUE(zarvo::Files::writeText(R"({"socket": "/from/config", "openvpn": "/config/openvpn"})", config));
    const auto values = zarvo::readServiceSettings({ "service", "--config", config, "--openvpn", "/cli/openvpn" },
        "/nonexistent/default.json",
        { { "socket", "/default.sock", "the socket" }, { "openvpn", "/usr/sbin/openvpn", "the openvpn program" },
            { "state-directory", "/var/lib/x", "the state" } });
    ASSERT_TRUE(values) << values.error().description().toStdString();
    EXPECT_EQ(*values, QStringList({ "/from/config", "/cli/openvpn", "/var/lib/x" }));
}

TEST(ServiceSettings, configurationFaults_table)
{
    using Code = zarvo::ServiceSettingsError::Code;
    const QString root = zarvo::test::processRoot();
    ASSERT_TRUE(zarvo::Files::writeText("[1, 2]", root + "/array.json"));
    ASSERT_TRUE(zarvo::Files::writeBytes(QByteArray(70 * 1024, ' ') + "{}", root + "/huge.json"));
    struct Case
    {
        const char* name;
        QStringList arguments;
        std::optional<Code> fault;
        QString text; // the log's words
    } cases[] = {
        { "missing default file is fine", { "service" }, std::nullopt, {} },
        { "missing named file", { "service", "--config", root + "/absent.json" }, Code::configUnreadable,
            "cannot read the configuration " + root + "/absent.json" },
        { "not an object", { "service", "--config", root + "/array.json" }, Code::configNotObject,
            "the configuration is not one JSON object: " + root + "/array.json" },
        { "over the size limit", { "service", "--config", root + "/huge.json" }, Code::configNotObject,
            "the configuration is not one JSON object: " + root + "/huge.json" },
        { "unknown option", { "service", "--no-such-option" }, Code::invalidCommandLine,
            "Unknown option 'no-such-option'." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto values = zarvo::readServiceSettings(
            c.arguments, root + "/default-absent.json", { { "socket", "/s", "the socket" } });
        ASSERT_EQ(values.has_value(), !c.fault);
        if (c.fault) {
            EXPECT_EQ(values.error().code, *c.fault);
            EXPECT_EQ(values.error().description(), c.text);
        }
    }
}
