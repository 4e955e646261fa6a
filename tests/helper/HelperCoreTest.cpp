// The helper's parsers and validators, without a daemon.

#include "TestSupport.h"
#include "ZarvoFoundation/ProcessTable.h"
#include "ZarvoHelper/Core/Containment.h"
#include "ZarvoHelper/Core/NetworkReset.h"
#include "ZarvoHelper/Core/OpenVPNLogTrim.h"
#include "ZarvoHelper/Core/OpenVPNSupervisor.h"
#include "ZarvoHelper/Core/TunnelNetwork.h"
#include "ZarvoHelper/Core/WazuhControl.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvo {
namespace {

// openvpn runs as root: only an allowed, root-owned program nobody else can change may start, and the log
// says why another one did not.
TEST(OpenVPNProgramCheck, onlyAnAllowedProgramRootAloneCanChangeRuns_table)
{
    // Both halves need root: files made here must belong to root for the accepted case to pass,
    // and only root may give one away with chown.
    ZARVO_SKIP_UNLESS_ROOT("changes the owner of a file");
    using Code = OpenVPNSupervisor::UntrustedProgram::Code;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString good = folder.filePath("openvpn");
    const QString writable = folder.filePath("openvpn-writable");
    const QString foreign = folder.filePath("openvpn-foreign");
    const QString link = folder.filePath("openvpn-link");
    // All three begin as plain root-owned files with mode 0755. Two are then spoiled in one
    // respect each, so a refusal can have only the cause its case names.
    for (const QString& path : { good, writable, foreign }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        // The mode is set explicitly because the one a new file gets depends on the umask of
        // whoever runs the test.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(writable).constData(), 0775), 0);
    // Only the owner changes. The group stays 0 and the mode stays 0755, so the ownership check
    // alone can refuse this file.
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 0), 0);
    ASSERT_TRUE(QFile::link(good, link));
    // The link and the folder are on the list on purpose, so that their cases get past it and are
    // refused for what they are. The path "other" is neither listed nor present on disk, and the
    // expected answer is still notAllowed.
    const QStringList allowed { good, writable, foreign, link, folder.path() };
    struct Case
    {
        const char* name;
        QString path;
        // Without a value the program must be accepted, and the log text of that case is not
        // compared.
        std::optional<Code> fault;
        QString log;
    } cases[] = {
        { "root's own", good, std::nullopt, {} },
        { "a relative path", "usr/sbin/openvpn", Code::notAbsolute, "path is not absolute or contains traversal" },
        { "not allowed", folder.filePath("other"), Code::notAllowed,
            "not an allowed openvpn: " + folder.filePath("other") },
        { "a link", link, Code::symlink, "binary is a symlink to " + good },
        { "a folder", folder.path(), Code::notRegularFile, "not a regular file" },
        { "another owner", foreign, Code::notOwnedByRoot, "binary is not owned by root" },
        { "group-writable", writable, Code::writableByOthers, "binary is group/world-writable (mode 0o775)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto checked = OpenVPNSupervisor::checkProgram(c.path, allowed);
        // This has to be an assertion that stops the test, since error() below may only be read
        // from a refused result.
        ASSERT_EQ(checked.has_value(), !c.fault);
        if (c.fault) {
            EXPECT_EQ(checked.error().code, *c.fault);
            EXPECT_EQ(checked.error().description(), c.log);
        }
    }
}

// `count` numbered pieces joined by line feeds.
QByteArray numberedPieces(int count)
{
    QList<QByteArray> pieces;
    for (int index = 1; index <= count; ++index)
        pieces.append("line " + QByteArray::number(index));
    return pieces.join('\n');
}

TEST(OpenVPNLogTrimTest, KeepsTheLastHundredPiecesInPlace_withOwnerModeAndFileKept)
{
    using Outcome = OpenVPNLogTrim::Outcome;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The first piece alone is maxReadBytes long, so the whole file exceeds that limit and the
    // pieces to keep lie at its very end.
    const QByteArray huge = QByteArray(OpenVPNLogTrim::maxReadBytes, 'x') + '\n' + numberedPieces(150);
    const struct
    {
        const char* name;
        QByteArray text;
        Outcome outcome;
        QByteArray kept;
    } cases[] = {
        { "exactly 100 pieces", numberedPieces(100), Outcome::unchanged, numberedPieces(100) },
        { "101 pieces", numberedPieces(101), Outcome::trimmed, numberedPieces(101).mid(7) },
        { "a last line feed is a piece too", numberedPieces(100) + '\n', Outcome::trimmed,
            numberedPieces(100).mid(7) + '\n' },
        { "empty", QByteArray(), Outcome::unchanged, QByteArray() },
        { "longer than is read", huge, Outcome::trimmed, numberedPieces(150).mid(numberedPieces(50).size() + 1) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QStringLiteral("openvpn.log"));
        // The cases share one path, so the earlier file goes first; otherwise its owner and mode
        // would carry over into the next case.
        QFile::remove(path);
        {
            // The inner scope closes the file, which flushes the buffered text to disk before the
            // trim looks at it.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(c.text) == c.text.size());
        }
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
        // Root's tests hand the file to another user, as a user's log is.
        const uid_t owner = ::geteuid() == 0 ? 65534 : ::geteuid();
        // A group of -1 leaves the group as it is. An ordinary user passes its own uid here, which
        // the system permits.
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), owner, static_cast<gid_t>(-1)), 0);
        struct stat before
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);

        // The descriptor is write-only and in append mode: a read through it fails, and a write
        // lands at the current end of the file wherever the offset stands.
        const int descriptor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        EXPECT_EQ(OpenVPNLogTrim::trim(descriptor), c.outcome);
        ::close(descriptor);

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.kept);
        struct stat after
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
        // The same inode proves that the text was rewritten in place. Had a new file been renamed
        // over the old one, a process still holding the log open would go on writing to the old
        // one.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, owner);
        // The mask removes the file type bits, which st_mode carries beside the permissions.
        EXPECT_EQ(after.st_mode & 07777, 0640u);
    }
}

TEST(OpenVPNLogTrimTest, ADescriptorOfAnythingButARegularFileChangesNothing)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // The write end of a pipe is open and writable, so only the kind of file can make the trim
    // fail. The call after it covers a number that is no descriptor at all.
    EXPECT_EQ(OpenVPNLogTrim::trim(pipeEnds[1]), OpenVPNLogTrim::Outcome::failed);
    EXPECT_EQ(OpenVPNLogTrim::trim(-1), OpenVPNLogTrim::Outcome::failed);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

TEST(WazuhControlTest, FirstTagValueTakesTheFirstCompleteElement)
{
    struct Case
    {
        const char* text;
        const char* value;
    };
    // An empty value means that no element matched. An opening tag with an attribute, a missing
    // closing tag, tags in the wrong order and another letter case all count as no match. White
    // space around a found value, line feeds included, is stripped.
    const Case cases[] = {
        { "<a><address>one</address><address>two</address></a>", "one" },
        { "<address>\n   spread.example \n</address>", "spread.example" },
        { "<address attr=\"1\">x</address>", "" },
        { "<address>never closed", "" },
        { "</address><address>", "" },
        { "<Address>x</Address>", "" },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        EXPECT_EQ(WazuhControl::firstTagValue("address", testCase.text).toStdString(), testCase.value);
    }
}

TEST(WazuhControlTest, ValidatorsAcceptOnlyTheirCharactersAndLengths)
{
    struct Case
    {
        QString text;
        bool agentName;
        bool importKey;
    };
    // Each text goes through both validators, since their character sets differ: a dot or
    // underscore suits a name but not a key, while "+", "/" and "=" suit a key only. The runs of
    // 128 and 129 letters mark the longest name, and the empty text fails both.
    const Case cases[] = {
        { "manager.example", true, false },
        { "fe80::1", false, false },
        { "10.0.0.1", true, false },
        { QString(253, 'a'), false, true },
        { QString(254, 'a'), false, true },
        { QString(128, 'b'), true, true },
        { QString(129, 'b'), false, true },
        { "desk_17", true, false },
        { "QUJD+/==", false, true },
        { "", false, false },
        { "a b", false, false },
        { "https://m", false, false },
        { "[fe80::1]", false, false },
        { QString::fromUtf8("m\u00e4nager"), false, false },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.text.toStdString());
        EXPECT_EQ(WazuhControl::isValidAgentName(testCase.text), testCase.agentName);
        EXPECT_EQ(WazuhControl::isValidImportKey(testCase.text), testCase.importKey);
    }
    // 8192 characters is the longest key accepted, and one more is refused.
    EXPECT_TRUE(WazuhControl::isValidImportKey(QString(8192, 'k')));
    EXPECT_FALSE(WazuhControl::isValidImportKey(QString(8193, 'k')));
}

TEST(WazuhControlTest, KeyLinesNeedFourPrintableFieldsADigitIdAndALongKey)
{
    // 32 characters is just long enough: the case that cuts this key to 31 is refused.
    const QString key(32, 'f');
    struct Case
    {
        QString line;
        // Only the id and the name come back from an accepted line. The address and the key are
        // checked for but not returned.
        std::optional<WazuhControl::AgentKey> identity;
    };
    const Case cases[] = {
        { "001 laptop any " + key, WazuhControl::AgentKey { "001", "laptop" } },
        { "  7   desk   10.0.0.2   " + key + "\n", WazuhControl::AgentKey { "7", "desk" } },
        { "001 laptop any " + key.left(31), std::nullopt },
        { "00a laptop any " + key, std::nullopt },
        { "001 laptop " + key, std::nullopt },
        { "001 laptop any " + key + " extra", std::nullopt },
        // Fields apart by any white space; an id of ASCII digits; no control character in the name a log shows.
        { "7\tdesk any " + key, WazuhControl::AgentKey { "7", "desk" } },
        { QString::fromUtf8("\u0663 laptop any ") + key, std::nullopt },
        { "7 de\x01sk any " + key, std::nullopt },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.line.toStdString());
        // Comparing the optionals checks acceptance and both fields at once.
        EXPECT_EQ(WazuhControl::agentKeyFields(testCase.line), testCase.identity);
    }
}

TEST(ContainmentTest, DescendantsComeDeepestAndLastFoundFirst)
{
    // S(10) has A(11) and B(12); A has G(13); an unrelated 20 and a loop back to S are ignored.
    const QList<ProcessTable::Entry> table { { 10, 1, 0 }, { 11, 10, 0 }, { 12, 10, 0 }, { 13, 11, 0 }, { 20, 1, 0 },
        { 10, 13, 0 } };
    QList<pid_t> order;
    // From 10 the walk finds 11 and 12, then 13 below 11; reversed, that is 13, 12, 11. The last
    // table entry names 13 as the parent of 10, so a walk that did not remember where it had been
    // would never end. The starting process is not part of the result.
    for (const ProcessTable::Entry& entry : Containment::descendants(table, 10))
        order.append(entry.pid);
    EXPECT_EQ(order, (QList<pid_t> { 13, 12, 11 }));
}

TEST(ContainmentTest, ProtectsSystemAndProductPrograms)
{
    // ZarvoClient is protected even under /opt/x, so the protection does not hang on the folder
    // the product is installed in.
    for (const char* path : { "/lib/systemd/systemd-journald", "/usr/lib/systemd/systemd", "/usr/bin/dbus-daemon",
             "/usr/lib/xorg/Xorg", "/usr/bin/Xwayland", "/usr/bin/gnome-shell", "/opt/x/ZarvoClient",
             "/usr/libexec/zarvo-client/zarvo-helper", "/usr/libexec/zarvo-client/ZarvoTunnel", "/sbin/systemd-udevd" })
        EXPECT_FALSE(Containment::isSignallableExecutable(path)) << path;
    // An empty path counts as signallable, and so does a name that merely begins with a protected
    // one, such as ZarvoClient2.
    for (const char* path : { "", "/usr/bin/sleep", "/tmp/launchd-like", "/home/u/ZarvoClient2" })
        EXPECT_TRUE(Containment::isSignallableExecutable(path)) << path;
}

TEST(NetworkResetTest, OnlyProfilesInTheProductsFoldersMarkItsOpenVPN)
{
    HelperSettings settings;
    settings.stateFolder = "/run/zarvo-helper";
    settings.tunnelRuntimeFolder = "/run/zarvo-tunnel";
    struct Case
    {
        QStringList commandLine;
        bool product;
    };
    // The folder must match as a whole path component: "/run/zarvo-tunnel-other" begins with the
    // same text but is another folder, and the path with ".." leads out to /run/x.conf. A profile
    // counts only as the value after --config, wherever that option stands, and a --config at the
    // very end has no value to read.
    const Case cases[] = {
        { { "/usr/sbin/openvpn", "--config", "/run/zarvo-tunnel/s1/profile.conf" }, true },
        { { "/usr/sbin/openvpn", "--cd", "/x", "--config", "/run/zarvo-helper/openvpn-1/profile.conf" }, true },
        { { "/usr/sbin/openvpn", "--config", "/etc/openvpn/client.conf" }, false },
        { { "/usr/sbin/openvpn", "--config", "/run/zarvo-tunnel-other/p.conf" }, false },
        { { "/usr/sbin/openvpn", "--config", "/run/zarvo-tunnel/../x.conf" }, false },
        { { "/usr/sbin/openvpn", "--config" }, false },
        { { "/usr/sbin/openvpn", "/run/zarvo-tunnel/p.conf" }, false },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.commandLine.join(' ').toStdString());
        EXPECT_EQ(NetworkReset::hasProductConfig(testCase.commandLine, settings), testCase.product);
    }
}

TEST(TunnelNetworkTest, RoutesOnTheDevicesKeepTheirPrefix)
{
    const QByteArray routes = R"([{"dst":"default","gateway":"10.0.0.1","dev":"eth0"},
        {"dst":"198.19.0.0/24","dev":"tun3","protocol":"kernel"},{"dst":"198.19.0.1","dev":"tun3"},
        {"dst":"10.99.0.0/24","dev":"other0"},{"dev":"tun3"}])";
    EXPECT_EQ(TunnelNetwork::routesOnDevices(routes, { "tun3" }),
        (QList<TunnelNetwork::Route> { { "198.19.0.0/24", "tun3" }, { "198.19.0.1", "tun3" } }));
    // An empty device list selects nothing; it does not stand for every device.
    EXPECT_TRUE(TunnelNetwork::routesOnDevices(routes, {}).isEmpty());
    // Text that is not JSON gives an empty list, which a caller cannot tell apart from having no
    // routes.
    EXPECT_TRUE(TunnelNetwork::routesOnDevices("not json", { "tun3" }).isEmpty());
}

} // namespace
} // namespace zarvo
