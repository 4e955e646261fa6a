/*
 * Drives a real OssiaWidget and its view against a FakeAssistant and checks what a user would see,
 * press and reach by keyboard. The fake supplies policy, preferences and stored conversations
 * before loading, then records questions, preference writes and closes, and a test answers a
 * recorded question by calling its callback. Showing the view is what loads the widget, so fakes
 * have to be prepared before buildLoaded(). Assertions read visible texts, named child widgets and
 * pixels of rendered images; changes that settle later, such as the sliding panel, are awaited
 * with waitUntil.
 */
#include "ZarvoClient/UI/Features/Assistant/OssiaWidgetView.h"
#include "OssiaFakes.h"
#include "Render.h"
#include "TestSupport.h"
#include "ZarvoClient/UI/Components/Banner.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaDisclosure.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaMarkdownText.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaSidePanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using test::FakeAssistant;
using test::offeringPolicy;

// Every text the user can see under `root`, labels and buttons alike, in layout order.
QStringList shownTexts(const QWidget& root)
{
    // Rows added to a shown layout show on the next turn of the event loop.
    QCoreApplication::processEvents();
    QStringList texts;
    // findChildren lists a parent before its descendants and siblings in child-list order, not by
    // position. Tests that compare whole lists therefore depend on widgets being created in
    // reading order.
    for (const QWidget* child : root.findChildren<QWidget*>()) {
        // Visibility is judged relative to root, so this also works while root itself has not been
        // shown, as in the loading test.
        if (!child->isVisibleTo(&root))
            continue;
        // Only labels and buttons count. A text field's content or placeholder is not in the list,
        // and an icon-only button adds nothing.
        if (const auto* label = qobject_cast<const QLabel*>(child); label && !label->text().isEmpty())
            texts << label->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(child); button && !button->text().isEmpty())
            texts << button->text();
    }
    return texts;
}

// Finds the first visible descendant of type T with this object name, in tree order; a null
// QString matches any name, which finds a widget by type alone. Returns null when there is none or
// all are hidden, so a test can tell a hidden widget from a visible one without caring whether it
// exists.
template <typename T> T* shown(const QWidget& root, const QString& name)
{
    QCoreApplication::processEvents();
    for (T* child : root.findChildren<T*>(name)) {
        if (child->isVisibleTo(&root))
            return child;
    }
    return nullptr;
}

// Builds a conversation of exactly one exchange, the question first. Message order matters, since
// the thread and the panel's titles are checked against it.
OssiaConversation asked(const QString& id, const QString& question, const QString& answer)
{
    return { id, { { QStringLiteral("user"), question }, { QStringLiteral("assistant"), answer } } };
}

// Holds one fake, widget and view per test. The members are declared in order of dependence, so at
// the end of a test the view is destroyed first, then the widget it was given, then the fake
// behind the widget's services.
class OssiaWidgetViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_fake.policy = offeringPolicy();
        // The disclosure for conn-1 counts as already accepted, so loading leads straight to the
        // chat. A test that wants the disclosure screen resets the preferences first.
        m_fake.preferences = OssiaPreferences { {}, {}, OssiaDisclosure::key(QStringLiteral("conn-1")) };
    }

    // Leaves the view unshown and so the widget unloaded, which is the only way to look at the
    // loading screen. The services are taken from m_fake here, so its policy and preferences
    // should be in place by now.
    void build()
    {
        m_widget = std::make_unique<OssiaWidget>(m_fake.services(), true);
        m_widget->setOssiaEnabled(true);
        m_view = std::make_unique<OssiaWidgetView>(*m_widget);
        // The pixel positions in the tests and the 500 in panelSettled() rely on this size.
        m_view->resize(500, 600);
    }

    // Shown, which loads the widget.
    void buildLoaded()
    {
        build();
        m_view->show();
        ASSERT_TRUE(m_widget->loaded());
        QCoreApplication::processEvents(); // lays out the screen the load chose
    }

    // Tells whether the panel has come to rest, for use inside waitUntil. Open means visible with
    // its left edge at 500 minus its width, flush with the view's right edge; closed means hidden.
    // A panel still on its way is neither, unlike the widget's panelOpen(), which the tests expect
    // to change at once.
    bool panelSettled(bool open) const
    {
        const int x = m_view->panel()->x();
        return open ? m_view->panel()->isVisibleTo(m_view.get()) && x == 500 - OssiaSidePanel::width
                    : !m_view->panel()->isVisibleTo(m_view.get());
    }

    FakeAssistant m_fake;
    std::unique_ptr<OssiaWidget> m_widget;
    std::unique_ptr<OssiaWidgetView> m_view;
};

TEST_F(OssiaWidgetViewTest, LoadingShowsOnlyItsWordUntilTheWidgetLoads)
{
    build();
    EXPECT_EQ(m_view->screen(), OssiaWidgetView::Screen::loading);
    // Rendered without show(), because showing would load the widget and replace this screen.
    const QImage image = test::render(*m_view, QStringLiteral("ossia_loading"));
    EXPECT_EQ(shownTexts(*m_view), QStringList { QStringLiteral("Loading…") });
    // The box spans x 200 to 300 and y 280 to 320, around the centre of the 500 by 600 view, so
    // finding the text colour here and none in the upper 250 rows places the word in the middle.
    EXPECT_GT(test::countNear(image, QRect(200, 280, 100, 40), Theme::textSecondary(), 60, 60), 10);
    EXPECT_EQ(test::countNear(image, QRect(0, 0, 500, 250), Theme::textSecondary(), 60, 60), 0);

    // Loading finishes within show(): the chat is expected on the next lines with no waiting.
    m_view->show();
    EXPECT_TRUE(m_widget->loaded());
    EXPECT_EQ(m_view->screen(), OssiaWidgetView::Screen::chat);
}

TEST_F(OssiaWidgetViewTest, DisclosureShowsItsTextsAndAcceptingOpensTheChat)
{
    // With no stored preferences there is no accepted disclosure key, so the load stops at the
    // disclosure instead of the chat.
    m_fake.preferences.reset();
    buildLoaded();
    ASSERT_EQ(m_view->screen(), OssiaWidgetView::Screen::disclosure);
    test::render(*m_view, QStringLiteral("ossia_disclosure"));

    // The full list is compared, so a missing, extra or reordered text fails. Decline comes before
    // accept at the end.
    QStringList expected { QStringLiteral("Before you start"), OssiaDisclosure::introduction() };
    for (const OssiaDisclosure::Point& point : OssiaDisclosure::points())
        expected << point.heading << point.body;
    expected << OssiaDisclosure::withdrawNote() << QStringLiteral("No thanks") << QStringLiteral("I understand");
    EXPECT_EQ(shownTexts(*m_view), expected);
    // Index 3 is the first point's body: 0 is the title, 1 the introduction, 2 the first heading.
    // Spelling the text out pins its wording, which the comparison above cannot do because both
    // sides come from OssiaDisclosure.
    EXPECT_EQ(expected[3],
        QStringLiteral("Every question is sent, together with the conversation so far, to your organisation's Zarvo "
                       "server (/api/v1/client/ossia/chat). That server passes it to a third-party AI provider chosen "
                       "by your organisation, not to a model run by Zarvo."));

    // Declining asks for the widget to be closed and stores nothing. The disclosure stays usable
    // afterwards, which is why accept can be pressed in the same view.
    shown<QAbstractButton>(*m_view, QStringLiteral("decline"))->click();
    EXPECT_TRUE(test::waitUntil([&] { return m_fake.closes == 1; }));
    EXPECT_TRUE(m_fake.preferenceWrites.isEmpty());

    shown<QAbstractButton>(*m_view, QStringLiteral("accept"))->click();
    EXPECT_EQ(m_view->screen(), OssiaWidgetView::Screen::chat);
    ASSERT_EQ(m_fake.preferenceWrites.size(), 1);
    // Acceptance is stored as a key that ends in the connection's ID, so it is tied to that
    // connection.
    EXPECT_EQ(m_fake.preferenceWrites[0].acceptedDisclosureKey, QStringLiteral("ossia.disclosure.1.4.0.conn-1"));
}

TEST_F(OssiaWidgetViewTest, EmptyChatShowsTheInvitationAndNoHeader)
{
    buildLoaded();
    const QImage image = test::render(*m_view, QStringLiteral("ossia_chat_empty"));
    EXPECT_NE(shown<QWidget>(*m_view, QStringLiteral("emptyState")), nullptr);
    // The header belongs to a conversation with messages; it appears once something has been
    // asked.
    EXPECT_EQ(shown<QWidget>(*m_view, QStringLiteral("ossiaHeader")), nullptr);
    EXPECT_TRUE(shownTexts(*m_view).contains(
        QStringLiteral("Ask about this computer — how much disk space is left, what is using memory, or what your "
                       "last protection scan found.")));
    const auto* field = shown<QPlainTextEdit>(*m_view, QStringLiteral("draft"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Ask OSSIA anything…"));
    EXPECT_EQ(shown<QLabel>(*m_view, QStringLiteral("status"))->text(), QStringLiteral("Work · Fast"));
    // The model is ready, so only the empty draft keeps the button disabled.
    EXPECT_FALSE(shown<QToolButton>(*m_view, QStringLiteral("send"))->isEnabled());
    // The composer's surface along the bottom.
    EXPECT_GT(test::countNear(image, QRect(0, 560, 500, 40), QColor(255, 255, 255), 5, 255), 1000);
}

TEST_F(OssiaWidgetViewTest, ComposerFollowsTheBlockAndReturnSends)
{
    struct Case
    {
        const char* name;
        bool enabled;
        bool offersModels;
        QString placeholder;
        QString status;
        QColor statusColour;
    };
    // Being turned off and having no models both block the composer, but only the lack of models
    // changes the placeholder. The third case is the unblocked reference, with the model's name in
    // the quieter colour.
    const Case cases[] = {
        { "turned off", false, true, QStringLiteral("Ask OSSIA anything…"),
            QStringLiteral("OSSIA has been turned off for your account by your organisation."), Theme::warning() },
        { "no models", true, false, QStringLiteral("No models available right now"),
            QStringLiteral("No models available right now — your conversations are still here. Connect to bring OSSIA "
                           "back."),
            Theme::warning() },
        { "ready", true, true, QStringLiteral("Ask OSSIA anything…"), QStringLiteral("Work · Fast"),
            Theme::textTertiary() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each case keeps questions and preference writes from carrying over into
        // the next count.
        m_fake = FakeAssistant();
        m_fake.policy = c.offersModels ? offeringPolicy() : OssiaPolicyRecord::disabled();
        // The key is made from this case's own default connection, so the disclosure does not come
        // up in place of the composer, even under the disabled policy.
        m_fake.preferences = OssiaPreferences { {}, {}, OssiaDisclosure::key(m_fake.policy.defaultConnectionID) };
        buildLoaded();
        // build() enables the widget, so the first case turns it off after loading and the shown
        // composer has to follow the change.
        m_widget->setOssiaEnabled(c.enabled);
        auto* field = shown<QPlainTextEdit>(*m_view, QStringLiteral("draft"));
        const auto* status = shown<QLabel>(*m_view, QStringLiteral("status"));
        EXPECT_EQ(field->placeholderText(), c.placeholder);
        EXPECT_EQ(status->text(), c.status);
        EXPECT_EQ(status->palette().color(QPalette::WindowText), c.statusColour);
        EXPECT_EQ(field->isEnabled(), c.enabled && c.offersModels);

        // Setting text from code works on a disabled field too. With a draft present, the state of
        // the send button depends on the block alone.
        field->setPlainText(QStringLiteral("Is my disk full?"));
        EXPECT_EQ(shown<QToolButton>(*m_view, QStringLiteral("send"))->isEnabled(), c.enabled && c.offersModels);
        // Shift+Return must not send, in the ready case either. It goes first so that the question
        // list is still empty when checked.
        QKeyEvent shiftReturn(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("\n"));
        QCoreApplication::sendEvent(field, &shiftReturn);
        EXPECT_TRUE(m_fake.questions.isEmpty());
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        // The event is handed straight to the field, so keyboard focus plays no part. One question
        // is expected in the ready case and none in the two blocked ones, although the draft is
        // filled in all three.
        QCoreApplication::sendEvent(field, &press);
        EXPECT_EQ(m_fake.questions.size(), c.enabled && c.offersModels ? 1 : 0);
    }
}

TEST_F(OssiaWidgetViewTest, ThinkingRowAdvancesAndAnErrorShowsABanner)
{
    buildLoaded();
    auto* field = shown<QPlainTextEdit>(*m_view, QStringLiteral("draft"));
    field->setPlainText(QStringLiteral("Is my disk full?"));
    shown<QToolButton>(*m_view, QStringLiteral("send"))->click();

    // Sending empties the draft and locks the field until the reply arrives; the fake holds the
    // question, so this state lasts as long as the test needs.
    EXPECT_EQ(field->toPlainText(), QString());
    EXPECT_FALSE(field->isEnabled());
    EXPECT_NE(shown<QWidget>(*m_view, QStringLiteral("ossiaHeader")), nullptr);
    ASSERT_NE(shown<QLabel>(*m_view, QStringLiteral("thinking")), nullptr);
    EXPECT_EQ(shown<QLabel>(*m_view, QStringLiteral("thinking"))->text(), QStringLiteral("Thinking…"));
    // Advances the wording by hand instead of waiting for time to pass.
    m_widget->tickThinking();
    EXPECT_EQ(shown<QLabel>(*m_view, QStringLiteral("thinking"))->text(), QStringLiteral("Working on it…"));
    test::render(*m_view, QStringLiteral("ossia_chat_thinking"));

    // Replies with no answer and the error code "timeout", which the view has to turn into the
    // readable sentence checked below.
    m_fake.questions.takeFirst().done({ std::nullopt, QStringLiteral("timeout") });
    // The banner is looked up by type alone, hence the null name.
    ASSERT_TRUE(test::waitUntil([&] { return shown<Banner>(*m_view, QString()) != nullptr; }));
    EXPECT_EQ(shown<Banner>(*m_view, QString())->kind(), Banner::Kind::error);
    EXPECT_TRUE(shownTexts(*m_view).contains(QStringLiteral("That took too long to answer. Try asking again.")));
    // A failure has to end the waiting state as well: the thinking row goes and the field can be
    // used again.
    EXPECT_EQ(shown<QLabel>(*m_view, QStringLiteral("thinking")), nullptr);
    EXPECT_TRUE(field->isEnabled());
    test::render(*m_view, QStringLiteral("ossia_chat_error"));
}

TEST_F(OssiaWidgetViewTest, TheThreadScrollsToTheThinkingRowAndToTheAnswer)
{
    OssiaConversation longOne { QStringLiteral("cA"), {} };
    // Even numbers are the user's lines and odd ones the assistant's. Twelve are meant to overflow
    // the view; the check on the bar's maximum below guards that, since without overflow the
    // scrolling checks would prove nothing.
    for (int i = 0; i < 12; ++i)
        longOne.messages.append({ i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"),
            QStringLiteral("Line %1 of a long talk about disks and memory").arg(i) });
    m_fake.stored = { longOne };
    buildLoaded();
    const QScrollBar* bar = shown<QScrollArea>(*m_view, QStringLiteral("thread"))->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0); // not on first showing

    m_widget->setDraft(QStringLiteral("And now?"));
    m_widget->send();
    // The row has to exist as well, because the bar could be at the end of the old range before
    // the row is laid out.
    EXPECT_TRUE(test::waitUntil([&] {
        const QLabel* thinking = shown<QLabel>(*m_view, QStringLiteral("thinking"));
        return thinking && bar->value() == bar->maximum();
    }));
    // The range with the thinking row in place, kept to recognise the growth that the answer
    // brings.
    const int waiting = bar->maximum();

    // Two paragraphs make the answer taller than the thinking row it replaces, so the range must
    // grow.
    m_fake.questions.takeFirst().done({ QStringLiteral("A long answer\n\nwith a second paragraph"), std::nullopt });
    // Without the comparison to the earlier range, a bar still resting at the old bottom would
    // pass before the answer is laid out.
    EXPECT_TRUE(test::waitUntil(
        [&] { return !m_widget->busy() && bar->maximum() > waiting && bar->value() == bar->maximum(); }));
}

TEST_F(OssiaWidgetViewTest, AnswersRenderAsMarkdownBesideThePlainQuestion)
{
    // The question contains Markdown marks as well, to show that only answers are interpreted.
    m_fake.stored = { asked(QStringLiteral("cA"), QStringLiteral("How do I check **disk**?"),
        QStringLiteral("# Disk space\n- Open *Files*\n- Look at the bar\n\n```\ndf -h /\n```\n")) };
    buildLoaded();
    const QImage image = test::render(*m_view, QStringLiteral("ossia_chat_answer"));

    EXPECT_NE(shown<QWidget>(*m_view, QStringLiteral("ossiaHeader")), nullptr);
    // The asterisks stay as typed, and the plain text format keeps QLabel from guessing that a
    // question is rich text.
    EXPECT_EQ(shown<QLabel>(*m_view, QStringLiteral("userText"))->text(), QStringLiteral("How do I check **disk**?"));
    EXPECT_EQ(shown<QLabel>(*m_view, QStringLiteral("userText"))->textFormat(), Qt::PlainText);
    const auto* answer = shown<OssiaMarkdownText>(*m_view, QStringLiteral("answerText"));
    ASSERT_NE(answer, nullptr);
    // The heading has lost its hash, the list dashes have become bullets and the code has lost its
    // fence, each found as a text of its own.
    const QStringList texts = shownTexts(*answer);
    EXPECT_TRUE(texts.contains(QStringLiteral("Disk space")));
    EXPECT_TRUE(texts.contains(QStringLiteral("•")));
    EXPECT_TRUE(texts.contains(QStringLiteral("df -h /")));
    // The question's bubble sits at the trailing edge in the accent tint, the answer's at the leading edge.
    const QWidget* userRow = shown<QWidget>(*m_view, QStringLiteral("userRow"));
    const QWidget* answerRow = shown<QWidget>(*m_view, QStringLiteral("answerRow"));
    ASSERT_TRUE(userRow && answerRow);
    const QWidget* userBubble = userRow->findChild<QWidget*>(QStringLiteral("bubble"));
    const QWidget* answerBubble = answerRow->findChild<QWidget*>(QStringLiteral("bubble"));
    // An answer starts 12 pixels from the view's left edge; a question's bubble keeps at least 40
    // more free, so it starts at 52 or further right.
    EXPECT_GE(userBubble->mapTo(m_view.get(), QPoint(0, 0)).x(), 40 + 12);
    EXPECT_EQ(answerBubble->mapTo(m_view.get(), QPoint(0, 0)).x(), 12);
    // A point 6 pixels in from the bubble's top left corner, in view coordinates; any opacity
    // there shows that the bubble's surface was painted.
    const QPoint userCorner = userBubble->mapTo(m_view.get(), QPoint(4, 4)) + QPoint(2, 2);
    EXPECT_GT(test::pixel(image, userCorner.x(), userCorner.y()).alpha(), 0);
}

// The thread follows its messages row by row: what was shown stays while a question is asked, thought about
// and answered.
TEST_F(OssiaWidgetViewTest, TheThreadKeepsItsRowsWhileItGrows)
{
    m_fake.stored = { asked(QStringLiteral("cA"), QStringLiteral("First question"), QStringLiteral("First answer")) };
    buildLoaded();
    // QPointer turns null when its widget is deleted. If a row were rebuilt, the comparison at the
    // end would see null against the new row, even if the new one reused the old address.
    const QPointer<QWidget> question = shown<QWidget>(*m_view, QStringLiteral("userRow"));
    const QPointer<QWidget> answer = shown<QWidget>(*m_view, QStringLiteral("answerRow"));
    ASSERT_TRUE(question && answer);

    m_widget->setDraft(QStringLiteral("And now?"));
    m_widget->send();
    m_widget->tickThinking();
    ASSERT_NE(shown<QLabel>(*m_view, QStringLiteral("thinking")), nullptr);
    m_fake.questions.takeFirst().done({ QStringLiteral("Second answer"), std::nullopt });
    ASSERT_TRUE(test::waitUntil(
        [&] { return !m_widget->busy() && shownTexts(*m_view).contains(QStringLiteral("Second answer")); }));

    const QStringList texts = shownTexts(*m_view);
    const QStringList thread { QStringLiteral("First question"), QStringLiteral("First answer"),
        QStringLiteral("And now?"), QStringLiteral("Second answer") };
    QStringList shownThread;
    // Keeps only the four messages, since the view also shows header and composer texts. Comparing
    // the result as a list catches a wrong order and a message shown twice.
    for (const QString& text : texts) {
        if (thread.contains(text))
            shownThread << text;
    }
    EXPECT_EQ(shownThread, thread);
    // shown() returns the first visible match, which is the row of the first exchange although a
    // second one now exists.
    EXPECT_EQ(shown<QWidget>(*m_view, QStringLiteral("userRow")), question.data());
    EXPECT_EQ(shown<QWidget>(*m_view, QStringLiteral("answerRow")), answer.data());
}

// In the open panel Tab follows the screen: the model, the conversations from the new one down, then About.
TEST_F(OssiaWidgetViewTest, TabFollowsTheScreenInTheOpenPanel)
{
    m_fake.stored = { asked(QStringLiteral("cA"), QStringLiteral("First question"), QStringLiteral("A.")),
        asked(QStringLiteral("cB"), QStringLiteral("Second question"), QStringLiteral("B.")) };
    buildLoaded();
    shown<QToolButton>(*m_view, QStringLiteral("menuButton"))->click();
    ASSERT_TRUE(test::waitUntil([&] { return panelSettled(true); }));
    // The helper's list must be empty; joining it puts the offending steps into the failure
    // message.
    EXPECT_EQ(test::tabStepsAgainstTheScreen(*m_view->panel()).join(QStringLiteral("; ")).toStdString(), "");
}

// The chat lies dimmed under the open panel: Tab goes round the panel and its button, never into the chat's draft.
TEST_F(OssiaWidgetViewTest, TabStaysOutOfTheDimmedChatWhileThePanelIsOpen)
{
    m_fake.stored = { asked(QStringLiteral("cA"), QStringLiteral("First question"), QStringLiteral("A.")) };
    buildLoaded();
    auto* menu = shown<QToolButton>(*m_view, QStringLiteral("menuButton"));
    // Key focus needs an active window; without one QApplication::focusWidget() is null.
    m_view->activateWindow();
    menu->setFocus(Qt::TabFocusReason);
    // Opened from the keyboard, so the focus starts where a keyboard user would have it.
    QTest::keyClick(menu, Qt::Key_Space);
    ASSERT_TRUE(test::waitUntil([&] { return panelSettled(true); }));
    QSet<QWidget*> reached;
    for (int step = 0; step < 40; ++step) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        // isAncestorOf is false for the panel itself, so focus has to be on the button or on
        // something inside the panel.
        EXPECT_TRUE(focused == menu || m_view->panel()->isAncestorOf(focused))
            << "step " << step << ": " << focused->metaObject()->className() << " "
            << focused->objectName().toStdString();
        reached.insert(focused);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_TRUE(reached.contains(menu));

    QTest::keyClick(menu, Qt::Key_Space);
    ASSERT_TRUE(test::waitUntil([&] { return panelSettled(false); }));
    // Closing the panel must lift the restriction. Tab is pressed until the focus lands in the
    // view on something other than the menu button, at most 40 times.
    bool chatReached = false;
    for (int step = 0; step < 40 && !chatReached; ++step) {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        chatReached = m_view->isAncestorOf(QApplication::focusWidget()) && QApplication::focusWidget() != menu;
    }
    EXPECT_TRUE(chatReached) << "the chat takes the keyboard again once the panel is closed";
}

TEST_F(OssiaWidgetViewTest, PanelListsAskedConversationsNewestFirstWithAbout)
{
    // Stored oldest first and expected in the panel in reverse. The third conversation has no
    // messages and must not be listed.
    m_fake.stored = { asked(QStringLiteral("cA"), QStringLiteral("First question"), QStringLiteral("A.")),
        asked(QStringLiteral("cB"), QStringLiteral("Second question"), QStringLiteral("B.")),
        { QStringLiteral("cE"), {} } };
    buildLoaded();
    auto* menu = shown<QToolButton>(*m_view, QStringLiteral("menuButton"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->toolTip(), QStringLiteral("Open menu"));
    menu->click();
    ASSERT_TRUE(test::waitUntil([&] { return panelSettled(true); }));
    EXPECT_EQ(menu->toolTip(), QStringLiteral("Close menu"));
    const QImage image = test::render(*m_view, QStringLiteral("ossia_panel_open"));

    EXPECT_EQ(shownTexts(*m_view->panel()),
        (QStringList { QStringLiteral("Model"), QStringLiteral("Work · Fast"), QStringLiteral("Conversations"),
            QStringLiteral("+ New conversation"), QStringLiteral("Second question"), QStringLiteral("First question"),
            QStringLiteral("Delete all conversations"), QStringLiteral("About"), QStringLiteral("OSSIA 1.3.0"),
            QStringLiteral("Provided and managed by your organisation. Your chat is stored only on this computer."),
            QStringLiteral("Withdraw my agreement") }));
    // The scrim darkens the chat to the panel's left.
    EXPECT_TRUE(m_view->scrim()->isVisibleTo(m_view.get()));
    // This point lies left of the panel, over the chat. An opacity of about 71 out of 255, near 28
    // percent, in black is the scrim's tint; the point at x 400 lies on the panel and is nearly
    // opaque.
    const QColor dimmed = test::pixel(image, 100, 300);
    EXPECT_NEAR(dimmed.alpha(), 71, 12);
    EXPECT_TRUE(test::near(dimmed, Qt::black, 20));
    EXPECT_GT(test::pixel(image, 400, 300).alpha(), 200); // the panel itself

    // Deleting keeps the panel open; the scrim closes it.
    const auto deletes = m_view->panel()->findChildren<QToolButton*>(QStringLiteral("deleteConversation"));
    // Two buttons for three stored conversations: the empty one has none. The first belongs to the
    // newest conversation, as the confirmation's text shows.
    ASSERT_EQ(deletes.size(), 2);
    EXPECT_EQ(deletes[0]->toolTip(), QStringLiteral("Delete this conversation"));
    // The click only opens the confirmation and returns while it is still up, which lets the test
    // find the box and answer it. The conversation goes after confirm is pressed.
    deletes[0]->click();
    auto* question = m_view->panel()->findChild<QMessageBox*>(QStringLiteral("deleteConversationConfirmation"));
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->text().contains(QStringLiteral("Second question")));
    question->findChild<QPushButton*>(QStringLiteral("confirm"))->click();
    EXPECT_TRUE(m_widget->panelOpen());
    EXPECT_TRUE(
        test::waitUntil([&] { return !shownTexts(*m_view->panel()).contains(QStringLiteral("Second question")); }));
    QMouseEvent press(
        QEvent::MouseButtonPress, QPointF(50, 300), QPointF(50, 300), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // Sent directly to the scrim. The widget's state changes at once, while the panel's
    // disappearance has to be awaited.
    QCoreApplication::sendEvent(m_view->scrim(), &press);
    EXPECT_FALSE(m_widget->panelOpen());
    EXPECT_TRUE(test::waitUntil([&] { return panelSettled(false); }));
}

TEST_F(OssiaWidgetViewTest, PanelWithNothingAskedHasNoDeleteAll)
{
    // Without a version the About line still shows its prefix, with nothing after it.
    m_fake.policy.ossiaVersion.reset();
    buildLoaded();
    // Opened through the widget instead of the button, so the view has to follow the widget's
    // state.
    m_widget->setPanelOpen(true);
    ASSERT_TRUE(test::waitUntil([&] { return panelSettled(true); }));
    const QStringList texts = shownTexts(*m_view->panel());
    EXPECT_TRUE(texts.contains(QStringLiteral("Nothing asked yet.")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Delete all conversations")));
    EXPECT_TRUE(texts.contains(QStringLiteral("OSSIA ")));
}

TEST_F(OssiaWidgetViewTest, ModelMenuStates)
{
    // The usual offer has two models, Fast and Deep; dropping the last leaves only Fast, so there
    // is nothing to choose.
    OssiaPolicyRecord one = offeringPolicy();
    (*one.connections)[0].models.removeLast();
    OssiaPolicyRecord noDefault = offeringPolicy();
    // A default connection that matches none of the offered models: both stay on offer, but
    // neither is preselected.
    noDefault.defaultConnectionID = QStringLiteral("conn-2");
    struct Case
    {
        const char* name;
        OssiaPolicyRecord policy;
        QString shown;
        bool enabled;
        QStringList items;
    };
    const Case cases[] = {
        { "no model", OssiaPolicyRecord::disabled(), QStringLiteral("No model available."), false, {} },
        { "one model", one, QStringLiteral("Work · Fast"), false, {} },
        { "two models", offeringPolicy(), QStringLiteral("Work · Fast"), true,
            { QStringLiteral("Work · Fast"), QStringLiteral("Work · Deep") } },
        { "unmatched choice", noDefault, QStringLiteral("Select a model"), true,
            { QStringLiteral("Work · Fast"), QStringLiteral("Work · Deep") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_fake = FakeAssistant();
        m_fake.policy = c.policy;
        m_fake.preferences = OssiaPreferences { {}, {}, OssiaDisclosure::key(c.policy.defaultConnectionID) };
        buildLoaded();
        m_widget->setPanelOpen(true);
        ASSERT_TRUE(test::waitUntil([&] { return panelSettled(true); }));
        // The case name becomes part of the image name, for example ossia_model_one_model, so each
        // case keeps its own picture.
        test::render(*m_view, QStringLiteral("ossia_model_%1").arg(QString::fromLatin1(c.name).replace(u' ', u'_')));
        const auto* section = shown<QWidget>(*m_view->panel(), QStringLiteral("modelSection"));
        ASSERT_NE(section, nullptr);
        auto* menu = shown<QToolButton>(*section, QStringLiteral("modelMenu"));
        // With no options a plain text stands in place of the menu button, so the checks on the
        // button below do not apply.
        if (c.policy.modelOptions().isEmpty()) {
            EXPECT_EQ(menu, nullptr);
            EXPECT_EQ(shownTexts(*section), (QStringList { QStringLiteral("Model"), c.shown }));
            continue;
        }
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->text(), c.shown);
        EXPECT_EQ(menu->isEnabled(), c.enabled);
        EXPECT_EQ(!menu->icon().isNull(), c.enabled); // the chevron
        QStringList items;
        // A button with a single model may have no menu at all; items then stays empty, as that
        // case expects.
        if (menu->menu()) {
            for (const QAction* action : menu->menu()->actions())
                items << action->text();
        }
        EXPECT_EQ(items, c.items);
        if (c.enabled) {
            // The last action is Deep. Choosing it closes the panel, stores the choice and updates
            // the composer's status line. Loading with an accepted disclosure writes no
            // preferences, so the single write comes from this choice.
            menu->menu()->actions().last()->trigger();
            EXPECT_FALSE(m_widget->panelOpen());
            ASSERT_EQ(m_fake.preferenceWrites.size(), 1);
            EXPECT_EQ(m_fake.preferenceWrites[0].modelID, QStringLiteral("deep"));
            EXPECT_EQ(shown<QLabel>(*m_view, QStringLiteral("status"))->text(), QStringLiteral("Work · Deep"));
        }
    }
}

} // namespace
} // namespace zarvo
