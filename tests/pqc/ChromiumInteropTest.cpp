#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// openssl s_server with the module as its only source of the group, on a port the system picks.
class GroupServer
{
public:
    GroupServer(const QString& folder, const QString& groups)
    {
        const QString modules = QFileInfo(QStringLiteral(ZARVO_PROVIDER_PATH)).absolutePath();
        const QString key = folder + QStringLiteral("/server.key");
        const QString certificate = folder + QStringLiteral("/server.crt");
        QProcess request;
        request.start(QStringLiteral("openssl"),
            { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate, QStringLiteral("-subj"),
                QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-days"), QStringLiteral("1") });
        if (!request.waitForFinished(60000) || request.exitCode() != 0)
            return;
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("openssl"),
            { QStringLiteral("s_server"), QStringLiteral("-provider-path"), modules, QStringLiteral("-provider"),
                QStringLiteral("zarvopqc"), QStringLiteral("-provider"), QStringLiteral("default"),
                QStringLiteral("-cert"), certificate, QStringLiteral("-key"), key, QStringLiteral("-accept"),
                QStringLiteral("127.0.0.1:0"), QStringLiteral("-groups"), groups, QStringLiteral("-tls1_3"),
                QStringLiteral("-www") });
        // The server names its address once it listens.
        static const QRegularExpression accepting(QStringLiteral("ACCEPT 127\\.0\\.0\\.1:(\\d+)"));
        while (m_port == 0 && m_process.waitForReadyRead(60000)) {
            m_output += m_process.readAll();
            if (const auto match = accepting.match(QString::fromUtf8(m_output)); match.hasMatch())
                m_port = match.captured(1).toInt();
        }
    }
    ~GroupServer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    GroupServer(const GroupServer&) = delete;
    GroupServer& operator=(const GroupServer&) = delete;

    int port() const { return m_port; }
    QByteArray output() const { return m_output; }

private:
    QProcess m_process;
    QByteArray m_output;
    int m_port = 0;
};

} // namespace

// Chromium's own TLS stack offers X25519MLKEM768 and must agree with the module on every byte of it.
TEST(ChromiumInterop, chromiumFetchesAPageOverX25519MLKEM768FromTheModule)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    GroupServer server(folder.path(), QStringLiteral("X25519MLKEM768"));
    ASSERT_NE(server.port(), 0) << server.output().toStdString();

    QProcess chromium;
    chromium.start(QStringLiteral("chromium"),
        { QStringLiteral("--headless=new"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
            QStringLiteral("--ignore-certificate-errors"),
            QStringLiteral("--user-data-dir=") + folder.filePath(QStringLiteral("profile")),
            QStringLiteral("--dump-dom"), QStringLiteral("https://127.0.0.1:%1/").arg(server.port()) });
    ASSERT_TRUE(chromium.waitForFinished(180000)) << "chromium did not finish";
    const QString page = QString::fromUtf8(chromium.readAllStandardOutput());

    // s_server's status page: the only group both sides share is the hybrid one, and TLS 1.3 ran over it.
    EXPECT_TRUE(page.contains(QStringLiteral("Shared groups: X25519MLKEM768\n"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("New, TLSv1.3, Cipher is"))) << page.toStdString();
}
