/*
 * Checks how names are normalised and how the form fields of an upload are put together, first
 * through the static functions of DriveUpload and then through QKDControl with doubles around it.
 * RecordingServices answers with futures that are already complete, so no server takes part, and
 * it keeps the upload calls for the test to compare. Address supplies a fixed tunnel address,
 * which ends up as the sender's IP.
 */
#include "ZarvoClient/Backend/Transfer/DriveUpload.h"
#include "RecordingNotifier.h"
#include "ZarvoClient/Backend/Transfer/QKDControl.h"
#include "ZarvoClient/Backend/Transfer/TunnelAddresses.h"
#include "ZarvoClient/Core/VPNSession.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace zarvo;

namespace {

TransferPeer peer(const QString& commonname, const QString& name, const QString& email, const QString& address)
{
    return { commonname, name, email, address, false, true };
}

class RecordingServices final : public DriveHTTPCalls
{
public:
    QFuture<std::expected<QList<TransferPeer>, DriveHTTPError>> activeUsers() override
    {
        return QtFuture::makeReadyFuture(users);
    }
    QFuture<std::expected<QString, DriveHTTPError>> upload(
        const QString& filePath, const DriveUploadFields& fields) override
    {
        // Guards the append if uploads come in from another thread. The test reads the list
        // without the lock, after the upload's future has finished.
        std::lock_guard guard(lock);
        uploads.append({ filePath, fields });
        return QtFuture::makeReadyFuture(std::expected<QString, DriveHTTPError>(QStringLiteral("{\"status\":\"ok\"}")));
    }

    // Holds an empty list by default, which counts as a success; a test assigns std::unexpected to
    // make the call fail.
    std::expected<QList<TransferPeer>, DriveHTTPError> users;
    std::mutex lock;
    QList<std::pair<QString, DriveUploadFields>> uploads;
};

class Address final : public TunnelAddresses
{
public:
    std::optional<QString> tunnelIPv4(const QString&) override { return "10.8.0.5"; }
    std::optional<QString> anyTunnelIPv4() override { return "10.8.0.5"; }
};

} // namespace

TEST(DriveUploadTest, NamesTakeTheDrivesSpelling)
{
    // A plus becomes a space, escapes are decoded as UTF-8, outer whitespace goes and o with
    // U+0308 is composed into ö. What can't be decoded stays: "50%+off" keeps its percent sign,
    // and the lone byte in "bad%C3" is an incomplete sequence.
    const QList<std::pair<QString, QString>> cases {
        { " \tAnna+Berg\t ", "Anna Berg" },
        { "J%C3%B6rg", "Jörg" },
        { "50%+off", "50% off" },
        { "bad%C3", "bad%C3" },
        { "Jo\u0308rg", "Jörg" },
        { "plain name", "plain name" },
    };
    for (const auto& [given, expected] : cases) {
        SCOPED_TRACE(given.toStdString());
        EXPECT_EQ(DriveUpload::driveForm(given), expected);
    }
}

TEST(DriveUploadTest, ListsRecipientsThenTheUploaderOnce)
{
    struct Case
    {
        const char* name;
        QList<TransferPeer> recipients;
        QStringList groups;
        QList<TransferPeer> driveUsers;
        QString receiverUsers;
        QString receiverGroup;
    };
    const DriveUpload::Uploader uploader { "dev-1", "Office+Mac", "10.8.0.5" };
    // The drive's own entry for dev-1 wins over the uploader's name and address. In the last case
    // "J%C3%B6rg" equals the drive's "Jörg" once normalised, so the uploader isn't added again.
    const QList<Case> cases {
        { "name, then e-mail, then uploader",
            { peer("c1", "Anna+Berg", "", "10.8.0.2"), peer("c2", "", "bo@example.com", "10.8.0.3") }, { "sales" }, {},
            R"([{"Anna Berg":{"ip":"10.8.0.2"}},{"bo@example.com":{"ip":"10.8.0.3"}},{"Office Mac":{"ip":"10.8.0.5"}}])",
            R"(["sales"])" },
        { "uploader known to the drive", {}, {}, { peer("dev-1", "Jörg", "", "10.8.0.9") },
            R"([{"Jörg":{"ip":"10.8.0.9"}}])", "[]" },
        { "uploader already listed", { peer("c9", "J%C3%B6rg", "", "10.8.0.9") }, { "a", "b" },
            { peer("dev-1", "Jörg", "", "") }, R"([{"Jörg":{"ip":"10.8.0.9"}}])", R"(["a","b"])" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DriveUploadFields fields = DriveUpload::fields(c.recipients, c.groups, c.driveUsers, uploader);
        EXPECT_EQ(fields.receiverUsers, c.receiverUsers);
        EXPECT_EQ(fields.receiverGroup, c.receiverGroup);
        // The sender fields come from the uploader even where the drive knows dev-1 as Jörg.
        EXPECT_EQ(fields.senderUsername, "Office Mac");
        EXPECT_EQ(fields.senderIP, "10.8.0.5");
    }
}

TEST(DriveUploadTest, UploadsWithTheProfileNameWhenTheDriveListFails)
{
    RecordingServices services;
    services.users = std::unexpected(DriveHTTPError { DriveHTTPError::Code::timeout, "8 s" });
    Address address;
    RecordingNotifier notifier;
    VPNSession session;
    session.profileName = "Berlin Office";
    QKDControl control(notifier, address, services, [&session] { return session; });

    auto upload = control.uploadToSharedDrive("/tmp/a.pdf", { peer("c1", "Anna", "", "10.8.0.2") }, {});
    upload.waitForFinished();
    ASSERT_TRUE(upload.result().has_value());
    EXPECT_EQ(*upload.result(), R"({"status":"ok"})");
    ASSERT_EQ(services.uploads.size(), 1);
    EXPECT_EQ(services.uploads[0].first, "/tmp/a.pdf");
    // Without a drive list the uploader's entry falls back on the session's profile name and the
    // tunnel address.
    EXPECT_EQ(services.uploads[0].second,
        (DriveUploadFields { "Berlin Office", "10.8.0.5",
            R"([{"Anna":{"ip":"10.8.0.2"}},{"Berlin Office":{"ip":"10.8.0.5"}}])", "[]" }));

    // Here the same failure yields an empty list instead of an error.
    auto peers = control.activePeers();
    peers.waitForFinished();
    EXPECT_TRUE(peers.result().isEmpty());
}
