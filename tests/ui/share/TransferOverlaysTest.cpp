#include "ZarvoClient/UI/Features/Transfer/TransferOverlays.h"
#include "ZarvoClient/Backend/Transfer/TransferConsentRequest.h"
#include "ZarvoClient/UI/Components/Symbol.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Features/Transfer/ElidedText.h"
#include "ZarvoClient/UI/Features/Transfer/TransferConsentOverlay.h"
#include "ZarvoClient/UI/Features/Transfer/TransferFileDialog.h"
#include "ZarvoClient/UI/Features/Transfer/TransferModal.h"
#include "ZarvoClient/UI/Features/Transfer/TransferViewModel.h"

#include "GuiThreadReads.h"
#include "RecordingTransferServices.h"
#include "Render.h"
#include "TestSupport.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace zarvo {
namespace {

QString labelText(const QWidget& root, const char* objectName)
{
    const auto* label = root.findChild<QLabel*>(QString::fromLatin1(objectName));
    return label ? label->text() : QStringLiteral("<missing>");
}

// Every button, progress bar and text field of the overlay carries a name.
void expectNamedControls(const QWidget& root)
{
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        EXPECT_FALSE(button->objectName().isEmpty()) << button->text().toStdString();
    }
}

TransferProgress moved(qint64 done, qint64 total)
{
    TransferProgress progress;
    progress.fileName = QStringLiteral("f");
    progress.bytesTransferred = done;
    progress.bytesTotal = total;
    return progress;
}

struct Window
{
    QWidget widget;
    Window() { widget.resize(480, 420); }
};

TEST(TransferOverlaysTest, ModalKindsCarryTheirSymbolAndTint)
{
    EXPECT_EQ(TransferModal::symbol(TransferModal::Kind::incoming), QStringLiteral("tray.and.arrow.down.fill"));
    EXPECT_EQ(TransferModal::tint(TransferModal::Kind::pending), Theme::warning());
    for (const auto kind : { TransferModal::Kind::incoming, TransferModal::Kind::pending, TransferModal::Kind::success,
             TransferModal::Kind::error }) {
        SCOPED_TRACE(TransferModal::symbol(kind).toStdString());
        EXPECT_FALSE(Symbol::image(TransferModal::symbol(kind), TransferModal::tint(kind), 24).isNull());
    }
    for (const char* name : { "folder", "lock.fill", "person.2.fill", "folder.fill", "person.2.slash", "doc.fill",
             "doc.badge.plus", "circle", "externaldrive.connected.to.line.below", "hourglass" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Symbol::image(QString::fromLatin1(name), Theme::accent(), 24).isNull());
    }
}

TEST(TransferOverlaysTest, EachOutcomeRendersItsTexts)
{
    int closed = 0;
    const auto close = [&] { ++closed; };
    const struct
    {
        const char* name;
        std::function<TransferModal*(QWidget*)> make;
        TransferModal::Kind kind;
        const char* kicker;
        const char* title;
        const char* subject;
    } cases[] = {
        { "pending", [&](QWidget* w) { return TransferOverlays::pending("Ann", "a.pdf", close, close, w); },
            TransferModal::Kind::pending, "WAITING FOR APPROVAL", "Ann has to accept this transfer", "a.pdf" },
        { "cancelled without a name",
            [&](QWidget* w) { return TransferOverlays::cancelled("Ann", std::nullopt, close, w); },
            TransferModal::Kind::error, "TRANSFER CANCELLED", "Ann cancelled the transfer", "" },
        { "declined", [&](QWidget* w) { return TransferOverlays::declined("Ann", "a.pdf", close, w); },
            TransferModal::Kind::error, "TRANSFER DECLINED", "Ann declined this transfer", "a.pdf" },
        { "sent", [&](QWidget* w) { return TransferOverlays::sent("Ann", "a.pdf", close, w); },
            TransferModal::Kind::success, "TRANSFER COMPLETE", "Sent to Ann", "a.pdf" },
        { "received",
            [&](QWidget* w) {
                return TransferOverlays::complete({ "report.pdf", "Bob", "/home/u/Downloads/report.pdf" }, close, w);
            },
            TransferModal::Kind::success, "TRANSFER COMPLETE", "Received from Bob", "report.pdf" },
        { "received from nobody",
            [&](QWidget* w) {
                return TransferOverlays::complete({ "r.pdf", "", "/tmp/r.pdf" }, close, w);
            },
            TransferModal::Kind::success, "TRANSFER COMPLETE", "File received", "r.pdf" },
        { "receiving",
            [&](QWidget* w) { return TransferOverlays::active("Bob", "b.bin", true, std::nullopt, close, w); },
            TransferModal::Kind::incoming, "RECEIVING FILE", "Receiving from Bob", "b.bin" },
        { "sending",
            [&](QWidget* w) { return TransferOverlays::active("Bob", "b.bin", false, moved(512, 2048), close, w); },
            TransferModal::Kind::pending, "SENDING FILE", "Sending to Bob", "b.bin" },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        Window window;
        TransferModal* modal = entry.make(&window.widget);
        EXPECT_EQ(modal->kind(), entry.kind);
        EXPECT_EQ(labelText(*modal, "transferKicker"), QString::fromUtf8(entry.kicker));
        EXPECT_EQ(labelText(*modal, "transferTitle"), QString::fromUtf8(entry.title));
        const auto* subject = modal->findChild<ElidedText*>(QStringLiteral("transferSubjectText"));
        ASSERT_TRUE(subject);
        EXPECT_EQ(subject->text(), QString::fromUtf8(entry.subject));
        expectNamedControls(*modal);

        const QImage image = test::render(window.widget, QStringLiteral("transfer-overlay-") + entry.name);
        // The backdrop darkens the corner; the badge shows the kind's tint.
        EXPECT_LT(test::pixel(image, 2, 2).lightness(), 60);
        EXPECT_GT(test::countNear(image, image.rect(), TransferModal::tint(entry.kind), 200, 40), 20);
    }
    Window window;
    TransferModal* received
        = TransferOverlays::complete({ "report.pdf", "Bob", "/home/u/Downloads/report.pdf" }, close, &window.widget);
    EXPECT_EQ(labelText(*received, "transferFieldLabel"), QStringLiteral("SAVED TO"));
    EXPECT_EQ(labelText(*received, "transferFieldValue"), QStringLiteral("/home/u/Downloads"));
    received->findChild<QPushButton*>(QStringLiteral("closeTransfer"))->click();
    EXPECT_EQ(closed, 1);
}

TEST(TransferOverlaysTest, ProgressShowsWholePercentOrTheBusyLine)
{
    const struct
    {
        std::optional<TransferProgress> progress;
        std::optional<int> percent;
        const char* amounts;
    } cases[] = {
        { moved(512, 2048), 25, "512 B of 2.0 KB" },
        { moved(2047, 2048), 99, "2.0 KB of 2.0 KB" },
        { moved(4096, 2048), 100, "4.0 KB of 2.0 KB" },
        { moved(10, 0), std::nullopt, nullptr },
        { std::nullopt, std::nullopt, nullptr },
    };
    Window window;
    TransferModal* modal = TransferOverlays::active("Bob", "f", false, std::nullopt, {}, &window.widget);
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.percent.value_or(-1));
        TransferOverlays::setActiveProgress(*modal, entry.progress);
        const auto* block = modal->findChild<TransferProgressBlock*>();
        ASSERT_TRUE(block);
        EXPECT_EQ(block->percent(), entry.percent);
        const auto* message = modal->findChild<QLabel*>(QStringLiteral("transferMovingMessage"));
        EXPECT_EQ(message->isVisibleTo(modal), !entry.percent.has_value());
        if (entry.percent) {
            EXPECT_EQ(labelText(*modal, "transferPercent"), QString::number(*entry.percent) + QLatin1Char('%'));
            EXPECT_EQ(labelText(*modal, "transferAmounts"), QString::fromUtf8(entry.amounts));
        }
    }
    TransferOverlays::setActiveProgress(*modal, moved(512, 2048));
    test::render(window.widget, QStringLiteral("transfer-overlay-progress-quarter"));
}

struct Consent
{
    std::shared_ptr<std::optional<std::pair<bool, std::optional<QString>>>> reached
        = std::make_shared<std::optional<std::pair<bool, std::optional<QString>>>>();
    TransferConsentRequest request;
    std::optional<std::pair<bool, std::optional<QString>>> answered;
    QStringList remembered;
    // The folder is checked on the transfer view-model's queue.
    test::RecordingTransferServices services;
    TransferViewModel model { services };
    Window window;
    TransferModal* modal;

    Consent(const QString& folder, qint64 size = 1536, bool external = false)
        : request(
            QStringLiteral("Ann"), QStringLiteral("plan.pdf"), size, external,
            [reached = reached](
                bool accepted, const std::optional<QString>& chosen) { *reached = std::pair(accepted, chosen); },
            [] {})
        , modal(TransferConsentOverlay::make(
              promptOf(request), folder,
              [this](bool accepted, const std::optional<QString>& chosen) {
                  answered = std::pair(accepted, chosen);
                  request.respond(accepted, chosen);
              },
              [this](const QString& folder) { remembered << folder; },
              [this](const QString& folder) { return model.canSaveIn(folder); }, &window.widget))
    {
    }

    // The back end's request reads the stored save folder; here it only makes the question.
    static TransferConsentPrompt promptOf(const TransferConsentRequest& request)
    {
        const test::TestsOwnReads own;
        return request.prompt();
    }

    void click(const char* objectName) { modal->findChild<QPushButton*>(QString::fromLatin1(objectName))->click(); }
    QString shownFolder() const { return modal->findChild<ElidedText*>(QStringLiteral("consentFolder"))->text(); }
    // Whether the request is accepted into `folder` once the folder's check has come back.
    bool reaches(const std::optional<QString>& folder) const
    {
        return test::waitUntil([&] { return *reached == std::pair(true, folder); });
    }
};

QString folderIn(const QString& name)
{
    const test::TestsOwnReads own;
    const QString path = QDir(test::processRoot()).filePath(name);
    QDir().mkpath(path);
    return path;
}

TEST(TransferConsentOverlayTest, AcceptPassesTheFolderAndDeclineNone)
{
    const QString downloads = folderIn(QStringLiteral("Downloads"));
    {
        Consent consent(downloads);
        EXPECT_EQ(labelText(*consent.modal, "transferTitle"), QStringLiteral("Ann wants to send you a file"));
        EXPECT_EQ(labelText(*consent.modal, "consentSize"), QStringLiteral("1.5 KB"));
        EXPECT_FALSE(consent.modal->findChild<QLabel*>(QStringLiteral("consentExternal")));
        expectNamedControls(*consent.modal);
        test::render(consent.window.widget, QStringLiteral("transfer-consent"));
        consent.click("consentAccept");
        EXPECT_TRUE(consent.reaches(downloads));
    }
    {
        Consent consent(downloads, 0, true);
        EXPECT_EQ(labelText(*consent.modal, "consentSize"), QStringLiteral("Unknown size"));
        EXPECT_EQ(labelText(*consent.modal, "consentExternal"), QStringLiteral("Relayed from another gateway"));
        test::render(consent.window.widget, QStringLiteral("transfer-consent-external"));
        const QString other = folderIn(QStringLiteral("Received"));
        TransferFileDialog::setNextAnswer(other);
        consent.click("consentChangeFolder");
        EXPECT_EQ(consent.shownFolder(), other);
        consent.click("consentDecline");
        EXPECT_EQ(*consent.reached, std::pair(false, std::optional<QString>()));
        EXPECT_EQ(consent.remembered, QStringList { other });
    }
}

TEST(TransferConsentOverlayTest, ChosenFolderIsRememberedAndPassed)
{
    const QString start = folderIn(QStringLiteral("Downloads"));
    Consent consent(start);
    TransferFileDialog::setNextAnswer(std::nullopt);
    consent.click("consentChangeFolder");
    EXPECT_EQ(consent.shownFolder(), start);
    EXPECT_TRUE(consent.remembered.isEmpty());

    const QString chosen = folderIn(QStringLiteral("Inbox"));
    TransferFileDialog::setNextAnswer(chosen);
    consent.click("consentChangeFolder");
    EXPECT_EQ(consent.remembered, QStringList { chosen });
    consent.click("consentAccept");
    EXPECT_TRUE(consent.reaches(chosen));
}

TEST(TransferConsentOverlayTest, UnusableFolderShowsAnErrorInsteadOfAccepting)
{
    const QString gone = QDir(test::processRoot()).filePath(QStringLiteral("gone"));
    const QString locked = folderIn(QStringLiteral("locked"));
    const QString file = QDir(test::processRoot()).filePath(QStringLiteral("plain-file"));
    {
        const test::TestsOwnReads own;
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        QFile(file).open(QIODevice::WriteOnly);
    }
    QStringList unusable { gone, file };
    // Root may write anywhere.
    if (::geteuid() != 0)
        unusable.append(locked);
    for (const QString& folder : unusable) {
        SCOPED_TRACE(folder.toStdString());
        Consent consent(folder);
        consent.click("consentAccept");
        const auto* error = consent.modal->findChild<QLabel*>(QStringLiteral("consentFolderError"));
        ASSERT_TRUE(test::waitUntil([&] { return error->isVisibleTo(consent.modal); }));
        EXPECT_TRUE(error->text().contains(folder));
        EXPECT_FALSE(consent.answered);
        EXPECT_FALSE(*consent.reached);

        const QString usable = folderIn(QStringLiteral("usable"));
        TransferFileDialog::setNextAnswer(usable);
        consent.click("consentChangeFolder");
        consent.click("consentAccept");
        EXPECT_TRUE(consent.reaches(usable));
    }
}

} // namespace
} // namespace zarvo
