/*
 * Runs the assistant window against the real store and chat client, with a local HTTPS server
 * giving the answers. A question goes from the view to the widget, through StoreAndChat to the
 * server, and the event-stream reply comes back to be typed out and saved. SetUp fills the policy
 * and the certificate setting before open() builds the widget and view. Saving happens on the
 * services' queue, so the tests drain it before they look at the stored data.
 */
#include "GuiThreadReads.h"
#include "ManagementServer.h"
#include "TestSupport.h"
#include "ZarvoClient/Backend/Assistant/OssiaChat.h"
#include "ZarvoClient/Backend/Assistant/OssiaStore.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaWidget.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaWidgetView.h"
#include "ZarvoFoundation/Files.h"

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using namespace std::chrono_literals;

// Takes the first child of that type and name that is visible relative to the root, passing over
// hidden ones. It gives null when there is none, and the callers use the result directly, so ask
// only for controls on the current screen.
template <typename T> T* shown(const QWidget& root, const QString& name)
{
    for (T* child : root.findChildren<T*>(name)) {
        if (child->isVisibleTo(&root))
            return child;
    }
    return nullptr;
}

// The real sealed store and chat client, under the test's policy.
class StoreAndChat final : public AssistantServices
{
public:
    explicit StoreAndChat(const OssiaPolicyRecord& policy)
        : m_policy(policy)
    {
    }

    OssiaPolicyRecord storedPolicy() override { return m_policy; }
    // An empty optional reports no desktop animation setting.
    std::optional<bool> desktopAnimations() override { return std::nullopt; }
    QList<OssiaConversation> loadConversations() override { return OssiaStore::loadConversations(); }
    void saveConversations(const QList<OssiaConversation>& conversations, const QString& keeping) override
    {
        OssiaStore::saveConversations(conversations, keeping);
    }
    std::optional<OssiaPreferences> readPreferences() override { return OssiaStore::readPreferences(); }
    void writePreferences(const OssiaPreferences& preferences) override { OssiaStore::writePreferences(preferences); }
    void chat(const QList<OssiaMessage>& messages, const QString& connectionID, const QString& modelID,
        const OssiaPolicyRecord& policy, ChatDone done) override
    {
        m_chat.send(messages, connectionID, modelID, policy, std::move(done));
    }
    // Tests drain this same queue to wait until the widget's pending store work has finished.
    SerialQueue& storeQueue() override { return m_queue; }

private:
    // Held by reference: the fixture builds this object before SetUp fills the policy, and a copy
    // would stay empty. The policy must therefore outlive this object.
    const OssiaPolicyRecord& m_policy;
    OssiaChat m_chat { [] {} };
    SerialQueue m_queue { "StoreAndChat" };
};

// The widget as the user meets it: a window of its own, the real sealed store and chat client, and the
// management server's chat endpoint answering in an event stream.
class OssiaWidgetEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_server.startError(), QString());
        {
            // The guard's block is kept this small so that it covers only the test's own
            // preference write.
            const test::TestsOwnReads ownWrite;
            // The chat client connects over https, so the server's own certificate authority has
            // to be trusted before the first request.
            Preferences::setValue(QStringLiteral("zarvo.development.trustedCAFile"), m_server.caCertificatePath());
        }
        m_policy.enabled = true;
        m_policy.token = QStringLiteral("tok-1");
        m_policy.server = QStringLiteral("https://") + m_server.host();
        // With one connection offering one model, the widget's choice can only be conn-1 and fast,
        // which the request body check relies on.
        m_policy.connections = QList<OssiaConnection> { { QStringLiteral("conn-1"), QStringLiteral("Work"),
            { { QStringLiteral("fast"), QStringLiteral("Fast") } } } };
        m_policy.defaultConnectionID = QStringLiteral("conn-1");
    }

    void open()
    {
        // The callback closes the window by destroying the view, while the widget stays alive.
        OssiaWidgetServices services = OssiaWidgetServices::real(m_services, [this] { m_view.reset(); });
        // Passing false leaves motion on, so that the answer is typed out step by step.
        m_widget = std::make_unique<OssiaWidget>(services, false);
        m_widget->setOssiaEnabled(true);
        m_view = std::make_unique<OssiaWidgetView>(*m_widget);
        m_view->resize(500, 600);
        m_view->show();
        // Loading finishes later, through the event loop. This check has to come before waitUntil,
        // which lets it complete.
        ASSERT_EQ(m_view->screen(), OssiaWidgetView::Screen::loading);
        ASSERT_TRUE(test::waitUntil([&] { return m_widget->loaded(); }));
    }

    void close()
    {
        // The view was built on a reference to the widget, so it goes first.
        m_view.reset();
        m_widget.reset();
    }

    // Members are destroyed in reverse order: view, widget, services, policy, server. Each goes
    // before what it refers to, so keep this order when adding members.
    test::ManagementServer m_server;
    OssiaPolicyRecord m_policy;
    StoreAndChat m_services { m_policy };
    std::unique_ptr<OssiaWidget> m_widget;
    std::unique_ptr<OssiaWidgetView> m_view;
};

TEST_F(OssiaWidgetEndToEndTest, AskedAnswerIsTypedOutAndFoundAgainAfterReopening)
{
    // The doubled backslashes put the JSON escape \n in the body. The client decodes it, so the
    // expected text below has real line breaks.
    const QString answer = QStringLiteral("## Disk\\n- 42 GB free on /\\n- nothing to worry about");
    m_server.setChatReply({ 200, "event: message\ndata: {\"text\":\"" + answer.toUtf8() + "\"}\n\n", 150 });

    open();
    // Nothing has been accepted in this store yet, so the disclosure comes before the chat.
    ASSERT_EQ(m_view->screen(), OssiaWidgetView::Screen::disclosure);
    shown<QAbstractButton>(*m_view, QStringLiteral("accept"))->click();
    ASSERT_EQ(m_view->screen(), OssiaWidgetView::Screen::chat);

    shown<QPlainTextEdit>(*m_view, QStringLiteral("draft"))->setPlainText(QStringLiteral("Is my disk full?"));
    shown<QToolButton>(*m_view, QStringLiteral("send"))->click();
    ASSERT_TRUE(m_widget->busy());

    QList<qsizetype> revealed;
    // Connected before events are processed again, so the first typed character is not missed. The
    // widget is the context object, so the connection ends when close() destroys it.
    QObject::connect(m_widget.get(), &OssiaWidget::changed, m_widget.get(), [&] {
        if (m_widget->revealed())
            revealed << *m_widget->revealed();
    });
    ASSERT_TRUE(test::waitUntil([&] { return !m_widget->busy(); }));
    EXPECT_EQ(m_widget->errorText(), QString());
    const QString expected = QStringLiteral("## Disk\n- 42 GB free on /\n- nothing to worry about");
    ASSERT_EQ(m_widget->messages().size(), 2);
    EXPECT_EQ(m_widget->messages()[1].content, expected);
    // Typed out one character at a time, ending whole.
    EXPECT_EQ(revealed.size(), expected.size());
    // The text is 50 characters long, so there are 50 steps, the first showing 1 and the last 50.
    // value() gives 0 on an empty list, so a missing step fails the check instead of reading out
    // of range.
    EXPECT_EQ(revealed.value(0), 1);
    EXPECT_EQ(revealed.value(revealed.size() - 1), expected.size());

    const QList<test::HttpRequestRecord> requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1);
    // The body is compared byte for byte, so key order and the absence of extra fields are part of
    // the check.
    EXPECT_EQ(requests[0].body,
        R"({"messages":[{"role":"user","content":"Is my disk full?"}],"connection_id":"conn-1","model_id":"fast"})");

    // Written behind the answer, on the store's queue.
    m_services.storeQueue().drain();
    // The lambda limits the read guard to this one read of at most 1 MiB. A missing file gives an
    // empty array, which the next check reports.
    const QByteArray sealed = [] {
        const test::TestsOwnReads ownReads;
        return Files::readBytes(AppPaths::widgets() + QStringLiteral("/ossia/conversations.json"), 1 << 20)
            .value_or(QByteArray());
    }();
    EXPECT_FALSE(sealed.isEmpty());
    // The question must not be readable in the file as it lies on disk.
    EXPECT_FALSE(sealed.contains("Is my disk full?"));

    // The new widget has to get its conversations from the store, as StoreAndChat keeps none
    // itself. Landing on the chat screen shows that the acceptance was stored too.
    close();
    open();
    ASSERT_EQ(m_view->screen(), OssiaWidgetView::Screen::chat);
    ASSERT_EQ(m_widget->messages().size(), 2);
    EXPECT_EQ(m_widget->messages()[0].content, QStringLiteral("Is my disk full?"));
    EXPECT_EQ(m_widget->messages()[1].content, expected);
}

TEST_F(OssiaWidgetEndToEndTest, AFailedRequestSavesNoAnswer)
{
    // The status is 200, but the stream carries only a ping and no answer text, which must count
    // as a failure.
    m_server.setChatReply({ 200, "event: ping\ndata: {}\n\n" });
    open();
    shown<QAbstractButton>(*m_view, QStringLiteral("accept"))->click();
    m_widget->setDraft(QStringLiteral("Anything?"));
    m_widget->send();
    ASSERT_TRUE(test::waitUntil([&] { return !m_widget->busy(); }));
    EXPECT_EQ(m_widget->errorText(), QStringLiteral("Something went wrong answering that. Try again."));

    // The question is saved on the queue, so reading before it drains could miss it.
    m_services.storeQueue().drain();
    const test::TestsOwnReads ownReads;
    const auto stored = OssiaStore::readConversations();
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 1);
    // Only the user's question is kept; the failure leaves no empty assistant message behind.
    ASSERT_EQ(stored->first().messages.size(), 1);
    EXPECT_EQ(stored->first().messages.first().role, QStringLiteral("user"));
}

} // namespace
} // namespace zarvo
