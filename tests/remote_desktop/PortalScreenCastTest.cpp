// The conversation with the desktop portal against a portal whose answers each test scripts
// (screen_cast_portal_fake.py), on a private session bus (with-portal-bus). The conversation runs on this test's
// thread, whose loop the waits turn.
#include "TestSupport.h"
#include "ViewerPeers.h"

#include "ZarvoClient/RemoteDesktop/PortalScreenCast.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

using namespace zarvo;
using namespace std::chrono_literals;

namespace {

using Opened = std::expected<std::unique_ptr<PortalScreenCast>, RemoteDesktopError>;

// The portal, answering each request method as `answers` ("Start=never"...) says.
class ScriptedPortal
{
public:
    // Starts the script and blocks until it reports ready. Tests assert ready() before they call
    // open, since a request made earlier could find no portal on the bus.
    explicit ScriptedPortal(const QStringList& answers)
        : m_program(QStringLiteral("/usr/bin/python3"), arguments(answers))
    {
        m_ready = m_program.waitForOutputLine(QStringLiteral("ready"), test::waitCeiling);
    }

    bool ready() const { return m_ready; }
    // Waits for the line up to the ceiling, so it also serves to hold a test until the portal has
    // reached a certain point.
    bool said(const QString& line) { return m_program.waitForOutputLine(line, test::waitCeiling); }
    // Both output streams together, for the message of a failed assertion.
    std::string transcript() { return (m_program.standardOutput() + m_program.standardError()).toStdString(); }

private:
    // Turns { "Start=never" } into the script's path followed by --answer Start=never. A method
    // that is not named keeps the script's own default. Static, because it runs while m_program is
    // still being constructed.
    static QStringList arguments(const QStringList& answers)
    {
        QStringList list { QStringLiteral(RDP_TEST_DIR "/screen_cast_portal_fake.py") };
        for (const QString& answer : answers)
            list << QStringLiteral("--answer") << answer;
        return list;
    }

    test::viewer::Program m_program;
    bool m_ready = false;
};

// What open() handed back, and how often.
struct Outcome
{
    // Empty until the receiver is called, which keeps "no answer yet" apart from an answer that is
    // an error.
    std::optional<Opened> opened;
    // Counted separately because a second call would overwrite the first result and otherwise go
    // unseen.
    int calls = 0;

    PortalScreenCast::Opened receiver()
    {
        // The receiver holds a pointer to this object, which must therefore stay in place for as
        // long as an answer may come.
        return [this](Opened result) {
            ++calls;
            opened = std::move(result);
        };
    }
    bool arrived()
    {
        return test::waitUntil([this] { return opened.has_value(); });
    }
};

} // namespace

// The portal's reply to a request can overtake the return of the call that made it. Both orders
// must lead to the same result, and a refusal in the middle must end the conversation with one
// error.
TEST(PortalScreenCastTest, eachAnswerIsTakenWhenItComesBeforeOrAfterItsCall)
{
    struct Case
    {
        const char* name;
        QStringList answers;
        std::optional<RemoteDesktopError::Code> failure;
    };
    // Names all four steps, so the early reply is tried at each of them.
    const QStringList allAtOnce { QStringLiteral("CreateSession=now"), QStringLiteral("SelectDevices=now"),
        QStringLiteral("SelectSources=now"), QStringLiteral("Start=now") };
    const std::vector<Case> cases {
        { "answered after each call", {}, std::nullopt },
        { "answered before each call returns", allAtOnce, std::nullopt },
        { "the person declines", { QStringLiteral("SelectSources=decline") },
            RemoteDesktopError::Code::screenCastDeclined },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPortal portal(c.answers);
        ASSERT_TRUE(portal.ready()) << portal.transcript();
        QObject context;
        Outcome outcome;
        PortalScreenCast::open(&context, test::waitCeiling, nullptr, outcome.receiver());
        ASSERT_TRUE(outcome.arrived()) << portal.transcript();
        EXPECT_EQ(outcome.calls, 1);
        if (c.failure) {
            ASSERT_FALSE(outcome.opened->has_value());
            EXPECT_EQ(outcome.opened->error().code, *c.failure);
            // The session was created before the person declined, so it has to be closed again.
            EXPECT_TRUE(portal.said(QStringLiteral("close-session"))) << portal.transcript();
            continue;
        }
        ASSERT_TRUE(outcome.opened->has_value())
            << outcome.opened->error().description().toStdString() << portal.transcript();
        // Three layers are opened here: the optional, the expected and the unique_ptr. The
        // assertions above make sure that the first two hold something.
        PortalScreenCast& cast = ***outcome.opened;
        // The node number the scripted portal hands out.
        EXPECT_EQ(cast.node(), 42u);
        EXPECT_TRUE(cast.takesInput());
        // Taking the descriptor passes its ownership to the caller, which is why the test closes
        // it.
        const int remote = cast.takePipeWireRemote();
        EXPECT_GE(remote, 0);
        ::close(remote);
        // Destroys the screen cast. The portal's session is expected to end with the object,
        // without a separate call.
        outcome.opened.reset();
        EXPECT_TRUE(portal.said(QStringLiteral("close-session"))) << portal.transcript();
    }
}

// Stops the conversation at each of its four steps in turn. The request in flight must be closed,
// and the session too if there is one by then.
TEST(PortalScreenCastTest, aCancelDuringAStepClosesItsRequestAndEndsDeclined)
{
    struct Case
    {
        QString step;
        // False for CreateSession alone: while that step is unanswered there is no session to
        // close.
        bool sessionMade;
    };
    const std::vector<Case> cases { { QStringLiteral("CreateSession"), false },
        { QStringLiteral("SelectDevices"), true }, { QStringLiteral("SelectSources"), true },
        { QStringLiteral("Start"), true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step.toStdString());
        ScriptedPortal portal({ c.step + QStringLiteral("=never") });
        ASSERT_TRUE(portal.ready()) << portal.transcript();
        QObject context;
        // Shared, since the conversation and the cancelling thread both hold it.
        auto cancel = std::make_shared<PortalCancel>();
        Outcome outcome;
        PortalScreenCast::open(&context, test::waitCeiling, cancel, outcome.receiver());
        // Cancelling before the portal has seen the call would test a different moment, so the
        // test waits for its report.
        ASSERT_TRUE(portal.said(QStringLiteral("call ") + c.step)) << portal.transcript();
        // As a session's end gives it up, from another thread.
        std::thread([cancel] { cancel->cancel(); }).join();
        ASSERT_TRUE(outcome.arrived()) << portal.transcript();
        ASSERT_FALSE(outcome.opened->has_value());
        // Giving up is reported with the same code as a person's refusal, not as a failure.
        EXPECT_EQ(outcome.opened->error().code, RemoteDesktopError::Code::screenCastDeclined);
        EXPECT_TRUE(portal.said(QStringLiteral("close-request ") + c.step)) << portal.transcript();
        if (c.sessionMade) {
            EXPECT_TRUE(portal.said(QStringLiteral("close-session"))) << portal.transcript();
        }
        // Waits until the conversation's connection has left the bus; only then is the number of
        // answers checked.
        EXPECT_TRUE(portal.said(QStringLiteral("caller-gone"))) << portal.transcript();
        EXPECT_EQ(outcome.calls, 1);
    }
}

// The limit covers the conversation as a whole, and the last step is the one left unanswered. The
// result must be a failure rather than a refusal.
TEST(PortalScreenCastTest, aPortalThatNeverAnswersEndsTheConversationAtItsDeadline)
{
    ScriptedPortal portal({ QStringLiteral("Start=never") });
    ASSERT_TRUE(portal.ready()) << portal.transcript();
    QObject context;
    Outcome outcome;
    const auto limit = 1500ms;
    // Taken before open, so the measured time cannot come out shorter than the limit the
    // conversation kept.
    const auto asked = std::chrono::steady_clock::now();
    PortalScreenCast::open(&context, limit, nullptr, outcome.receiver());
    ASSERT_TRUE(outcome.arrived()) << portal.transcript();
    // Guards against giving up too early; the ceiling of arrived() bounds how late the answer may
    // be.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, limit);
    ASSERT_FALSE(outcome.opened->has_value());
    EXPECT_EQ(outcome.opened->error().code, RemoteDesktopError::Code::screenCastFailed);
    EXPECT_EQ(outcome.opened->error().detail, QStringLiteral("the desktop did not answer in time"));
    // The dialog it waited on is taken away, and the session goes with it.
    EXPECT_TRUE(portal.said(QStringLiteral("close-request Start"))) << portal.transcript();
    EXPECT_TRUE(portal.said(QStringLiteral("close-session"))) << portal.transcript();
}

// Destroys the context object while the portal is waiting on Start. The portal must still be
// tidied up, but the receiver must not be called, since what it refers to may have gone with its
// owner.
TEST(PortalScreenCastTest, aConversationWhoseOwnerWentGivesTheQuestionUpAndNeverAnswers)
{
    ScriptedPortal portal({ QStringLiteral("Start=never") });
    ASSERT_TRUE(portal.ready()) << portal.transcript();
    // Held by pointer so that the test can destroy it in the middle of the conversation.
    auto context = std::make_unique<QObject>();
    Outcome outcome;
    PortalScreenCast::open(context.get(), test::waitCeiling, nullptr, outcome.receiver());
    ASSERT_TRUE(portal.said(QStringLiteral("call Start"))) << portal.transcript();
    context.reset();
    EXPECT_TRUE(portal.said(QStringLiteral("close-request Start"))) << portal.transcript();
    EXPECT_TRUE(portal.said(QStringLiteral("close-session"))) << portal.transcript();
    // Once its connection has left the bus, whatever it had received waits in this thread's queue.
    ASSERT_TRUE(portal.said(QStringLiteral("caller-gone"))) << portal.transcript();
    // Delivers whatever is still queued; without this the count below could be 0 merely because an
    // answer had not been handed over yet.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(outcome.calls, 0);
}
