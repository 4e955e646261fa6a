/*
 * Checks the assistant widget's logic without a window, using a fake that supplies policy,
 * preferences and conversations and records questions, saves, preference writes and close
 * requests. A test usually sets up the fake, loads a widget from it, acts on the widget, then
 * compares the widget's state with the recordings. Questions stay open in the fake until reply()
 * completes one, which lets a test change conversations while an answer is pending. Many tests run
 * a table of named cases, often with a fresh fake for each.
 */
#include "ZarvoClient/UI/Features/Assistant/OssiaWidget.h"
#include "OssiaFakes.h"
#include "TestSupport.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Log.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaDisclosure.h"
#include "ZarvoFoundation/Files.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using test::FakeAssistant;
using test::offeringPolicy;

// The expected sentences are written out here in full, so a change to the user's wording has to be
// made here as well.
const QString turnedOff = QStringLiteral("OSSIA has been turned off for your account by your organisation.");
const QString noModels
    = QStringLiteral("No models available right now — your conversations are still here. Connect to bring OSSIA back.");

// Builds alternating messages that start with the user's, with texts that name their place. For
// "cA" and 2 they are "cA message 0" from the user and "cA message 1" from the assistant. A count
// of 0 gives a conversation in which nothing was asked.
OssiaConversation conversation(const QString& id, int messages)
{
    OssiaConversation result { id, {} };
    for (int i = 0; i < messages; ++i)
        result.messages.append({ i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"),
            QStringLiteral("%1 message %2").arg(id).arg(i) });
    return result;
}

// A successful reply: text, and no error code.
OssiaReply answer(const QString& text)
{
    return { text, std::nullopt };
}

// The test framework makes a new fixture for each test, so the fake's recordings start empty. The
// widgets use the fake's services, so the fake must outlive them.
class OssiaWidgetTest : public ::testing::Test
{
protected:
    // A loaded widget that the user may ask: enabled, offering models, disclosure accepted.
    std::unique_ptr<OssiaWidget> ready(bool reduceMotion = true)
    {
        // The fake is filled before load(), because that is when the widget reads policy and
        // preferences.
        m_fake.policy = offeringPolicy();
        // The key ends in conn-1, the policy's default connection, so the disclosure counts as
        // accepted. The connection and model are left empty, and loading seeds them with conn-1
        // and fast without writing the preferences.
        m_fake.preferences = OssiaPreferences { {}, {}, OssiaDisclosure::key(QStringLiteral("conn-1")) };
        auto widget = std::make_unique<OssiaWidget>(m_fake.services(), reduceMotion);
        widget->setOssiaEnabled(true);
        widget->load();
        return widget;
    }

    void ask(OssiaWidget& widget, const QString& question)
    {
        // send() takes the draft as it stands. Nothing is asserted here, because some tests expect
        // the question to be refused.
        widget.setDraft(question);
        widget.send();
    }

    // Answers the oldest open question and waits until the answer is applied on the GUI thread.
    void reply(OssiaWidget& widget, const OssiaReply& reply)
    {
        // Stops here when no question is open, since takeFirst() must not be called on an empty
        // list.
        ASSERT_FALSE(m_fake.questions.isEmpty());
        m_fake.questions.takeFirst().done(reply);
        // The answer is applied through the event loop, and the widget remains busy while it is
        // typed out. Once this returns, the typing is over as well.
        EXPECT_TRUE(test::waitUntil([&] { return !widget.busy(); }));
    }

    FakeAssistant m_fake;
};

TEST_F(OssiaWidgetTest, AcceptanceCountsOnlyForThePolicysIdentity)
{
    struct Case
    {
        const char* name;
        std::optional<QString> defaultConnection;
        QString key;
    };
    // The last part of the key names the connection. No default gives "device", an empty one gives
    // "default", and any other id is used unchanged, with its spaces and accents.
    const Case cases[] = {
        { "no default connection", std::nullopt, QStringLiteral("ossia.disclosure.1.4.0.device") },
        { "empty default connection", QString(), QStringLiteral("ossia.disclosure.1.4.0.default") },
        { "a default connection", QStringLiteral("conn 7/é"), QStringLiteral("ossia.disclosure.1.4.0.conn 7/é") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own fake, so the count of one preference write below belongs to this
        // case alone.
        FakeAssistant fake;
        fake.policy.defaultConnectionID = c.defaultConnection;
        OssiaWidget widget(fake.services(), true);
        widget.load();
        EXPECT_FALSE(widget.hasAccepted());
        widget.accept();
        EXPECT_TRUE(widget.hasAccepted());
        ASSERT_EQ(fake.preferenceWrites.size(), 1);
        EXPECT_EQ(fake.preferenceWrites[0].acceptedDisclosureKey, c.key);

        // A policy naming another default connection asks again.
        fake.policy.defaultConnectionID = QStringLiteral("other");
        // The accepted key still ends in the former connection's id, so it no longer matches the
        // one for "other".
        widget.reloadPolicy();
        EXPECT_FALSE(widget.hasAccepted());
    }
}

TEST_F(OssiaWidgetTest, AnAcceptanceOfTheEarlierTextAsksAgain)
{
    // The earlier text said the history was not uploaded; whoever accepted it is asked again.
    FakeAssistant fake;
    fake.policy.defaultConnectionID = QStringLiteral("conn-1");
    // Connection conn-1 is the same in policy and key, so only the version part differs: 1.3.0
    // here against the current 1.4.0. That alone must void the acceptance.
    fake.preferences = OssiaPreferences { {}, {}, QStringLiteral("ossia.disclosure.1.3.0.conn-1") };
    OssiaWidget widget(fake.services(), true);
    widget.load();
    EXPECT_FALSE(widget.hasAccepted());

    QString text;
    // Headings and bodies are joined with line breaks, so that a phrase cannot be found by
    // accident across two parts.
    for (const OssiaDisclosure::Point& point : OssiaDisclosure::points())
        text += point.heading + u'\n' + point.body + u'\n';
    EXPECT_TRUE(text.contains(QStringLiteral("/api/v1/client/ossia/chat"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("your organisation's server"), Qt::CaseInsensitive)) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("not uploaded"))) << text.toStdString();
}

TEST_F(OssiaWidgetTest, LoadReadsOnceAndSeedsAgainstTheStoredPreferences)
{
    m_fake.policy = offeringPolicy();
    // Without a default connection in the policy, conn-1 and deep can only have come from the
    // stored preferences.
    m_fake.policy.defaultConnectionID.reset();
    m_fake.preferences = OssiaPreferences { QStringLiteral("conn-1"), QStringLiteral("deep"), QStringLiteral("k") };
    OssiaWidget widget(m_fake.services(), true);
    // Constructing the widget does not load it; load() has to be called.
    EXPECT_FALSE(widget.loaded());
    widget.load();
    EXPECT_TRUE(widget.loaded());
    EXPECT_EQ(widget.preferences(), *m_fake.preferences);
    // The label is made of the display names of the connection and the model, not their ids.
    EXPECT_EQ(widget.selectedLabel(), QStringLiteral("Work · Deep"));
    EXPECT_EQ(widget.conversations(), m_fake.stored);

    // With the fake's data emptied, a second load() that read again would lose the conversation
    // and the choice. Both must survive.
    m_fake.stored.clear();
    m_fake.preferences.reset();
    widget.load();
    EXPECT_EQ(widget.conversations().size(), 1);
    EXPECT_EQ(widget.preferences().modelID, QStringLiteral("deep"));
    // Loading and seeding only change the widget's own state; they write nothing back.
    EXPECT_TRUE(m_fake.preferenceWrites.isEmpty());
    EXPECT_TRUE(m_fake.saves.isEmpty());
}

TEST_F(OssiaWidgetTest, BlockedReasonAndSelectedLabelFollowTheFlagPolicyAndChoice)
{
    struct Case
    {
        const char* name;
        bool enabled;
        bool offersModels;
        OssiaPreferences stored;
        std::optional<QString> blocked;
        QString label;
    };
    // Being turned off comes before having no models when both apply. The label does not depend on
    // the flag: it is shown while the widget is turned off and is empty only when no models are
    // offered.
    const Case cases[] = {
        { "turned off", false, true, { QStringLiteral("conn-1"), QStringLiteral("deep"), {} }, turnedOff,
            QStringLiteral("Work · Deep") },
        { "no models", true, false, {}, noModels, QString() },
        { "turned off and no models", false, false, {}, turnedOff, QString() },
        { "ready", true, true, { QStringLiteral("conn-1"), QStringLiteral("fast"), {} }, std::nullopt,
            QStringLiteral("Work · Fast") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAssistant fake;
        fake.policy = c.offersModels ? offeringPolicy() : OssiaPolicyRecord::disabled();
        fake.preferences = c.stored;
        OssiaWidget widget(fake.services(), true);
        widget.setOssiaEnabled(c.enabled);
        widget.load();
        EXPECT_EQ(widget.blockedReason(), c.blocked);
        EXPECT_EQ(widget.selectedLabel(), c.label);
        // With real text in the draft, only the blocked reason can disable sending.
        widget.setDraft(QStringLiteral("Hello"));
        EXPECT_EQ(widget.sendEnabled(), !c.blocked);
        // Called even when the button would be disabled, because send() has to refuse a blocked
        // question itself.
        widget.send();
        EXPECT_EQ(fake.questions.size(), c.blocked ? 0 : 1);
    }
}

TEST_F(OssiaWidgetTest, SeedingKeepsAnOfferedChoiceElseTakesDefaultsOrTheFirstOption)
{
    const OssiaPreferences deep { QStringLiteral("conn-1"), QStringLiteral("deep"), QStringLiteral("key") };
    // This pair is not offered by any policy below, so seeding has to replace it.
    const OssiaPreferences gone { QStringLiteral("conn-9"), QStringLiteral("old"), QStringLiteral("key") };
    OssiaPolicyRecord bothDefaults = offeringPolicy();
    bothDefaults.defaultModelID = QStringLiteral("fast");
    OssiaPolicyRecord noDefaults = offeringPolicy();
    noDefaults.defaultConnectionID.reset();
    OssiaPolicyRecord otherConnection = noDefaults;
    // Changes only the default connection, to test that the two ids are chosen independently.
    otherConnection.defaultConnectionID = QStringLiteral("conn-2");
    // Offers no connections at all, only a default model id.
    OssiaPolicyRecord onlyDefaults = OssiaPolicyRecord::disabled();
    onlyDefaults.defaultModelID = QStringLiteral("m");
    struct Case
    {
        const char* name;
        OssiaPreferences stored;
        OssiaPolicyRecord policy;
        OssiaPreferences seeded;
    };
    // A stored pair that is offered wins over the defaults. Otherwise each id is chosen on its
    // own, so "ids chosen apart" gives conn-2 from the default together with fast. With nothing
    // offered and no default connection, the connection id is empty. The disclosure key is carried
    // over in each case, as seeding must not undo an acceptance.
    const Case cases[] = {
        { "offered pair stays", deep, bothDefaults, deep },
        { "both defaults", gone, bothDefaults,
            { QStringLiteral("conn-1"), QStringLiteral("fast"), QStringLiteral("key") } },
        { "first option", gone, noDefaults,
            { QStringLiteral("conn-1"), QStringLiteral("fast"), QStringLiteral("key") } },
        { "ids chosen apart", gone, otherConnection,
            { QStringLiteral("conn-2"), QStringLiteral("fast"), QStringLiteral("key") } },
        { "nothing offered", gone, onlyDefaults, { QString(), QStringLiteral("m"), QStringLiteral("key") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OssiaWidget::seeded(c.stored, c.policy), c.seeded);
    }
}

TEST_F(OssiaWidgetTest, PickingAModelWritesThePreferencesAndClosesThePanel)
{
    const auto widget = ready();
    // Opened first, so that the closed panel afterwards is the result of picking.
    widget->setPanelOpen(true);
    widget->pickModel({ QStringLiteral("conn-1"), QStringLiteral("deep"), QStringLiteral("Work · Deep") });
    EXPECT_FALSE(widget->panelOpen());
    EXPECT_EQ(widget->selectedLabel(), QStringLiteral("Work · Deep"));
    ASSERT_EQ(m_fake.preferenceWrites.size(), 1);
    // The write holds the whole record, so the acceptance key must travel with the new choice or
    // picking a model would withdraw it. The outer parentheses keep the macro from splitting the
    // braces at their commas.
    EXPECT_EQ(m_fake.preferenceWrites[0],
        (OssiaPreferences {
            QStringLiteral("conn-1"), QStringLiteral("deep"), widget->preferences().acceptedDisclosureKey }));
}

TEST_F(OssiaWidgetTest, WithdrawingKeepsConversationsAndTheChoice)
{
    m_fake.stored = { conversation(QStringLiteral("cA"), 2) };
    const auto widget = ready();
    widget->setPanelOpen(true);
    widget->withdraw();
    EXPECT_FALSE(widget->hasAccepted());
    EXPECT_FALSE(widget->panelOpen());
    ASSERT_EQ(m_fake.preferenceWrites.size(), 1);
    // Withdrawing clears only the key. The write still holds the model that was seeded on loading.
    EXPECT_EQ(m_fake.preferenceWrites[0].acceptedDisclosureKey, QString());
    EXPECT_EQ(m_fake.preferenceWrites[0].modelID, QStringLiteral("fast"));
    // Accepting again brings back the same conversations, and they were never saved in between, so
    // withdrawing did not touch them.
    widget->accept();
    EXPECT_EQ(widget->conversations(), m_fake.stored);
    EXPECT_TRUE(m_fake.saves.isEmpty());
}

TEST_F(OssiaWidgetTest, NoThanksClosesTheWindowLaterAndStoresNothing)
{
    FakeAssistant& fake = m_fake;
    OssiaWidget widget(fake.services(), true);
    widget.load();
    widget.decline();
    // The close must not happen inside decline(). It can destroy the view whose button is still
    // handling the click, so it waits for the event loop, which waitUntil runs.
    EXPECT_EQ(fake.closes, 0);
    EXPECT_TRUE(test::waitUntil([&] { return fake.closes == 1; }));
    EXPECT_TRUE(fake.preferenceWrites.isEmpty());
    EXPECT_TRUE(fake.saves.isEmpty());
}

TEST_F(OssiaWidgetTest, ConversationsAreStartedPickedAndDeleted)
{
    const QString a = QStringLiteral("cA");
    const QString b = QStringLiteral("cB");
    const QString empty = QStringLiteral("cE");
    struct Case
    {
        const char* name;
        QList<OssiaConversation> stored;
        // The conversation picked before the action; without a value the widget's own choice on
        // loading stands.
        std::optional<QString> picked;
        std::function<void(OssiaWidget&)> act;
        QStringList ids; // "new" for a conversation made by the action
        QString active;
        bool panelOpen;
    };
    // Deleting the active conversation moves to one that remains: with cB removed, cA becomes
    // active. Deleting the last one leaves a new empty conversation, so the list does not become
    // empty. Deletions keep the panel open for more, while starting or picking a conversation
    // closes it.
    const Case cases[] = {
        { "delete the active one", { conversation(a, 2), conversation(b, 2) }, b, [&](OssiaWidget& w) { w.remove(b); },
            { a }, a, true },
        { "delete another", { conversation(a, 2), conversation(b, 2) }, b, [&](OssiaWidget& w) { w.remove(a); }, { b },
            b, true },
        { "delete the only one", { conversation(a, 2) }, std::nullopt, [&](OssiaWidget& w) { w.remove(a); },
            { QStringLiteral("new") }, QStringLiteral("new"), true },
        { "delete all", { conversation(a, 2), conversation(b, 2) }, a, [](OssiaWidget& w) { w.removeAll(); },
            { QStringLiteral("new") }, QStringLiteral("new"), true },
        { "new conversation", { conversation(a, 2) }, std::nullopt, [](OssiaWidget& w) { w.newConversation(); },
            { a, QStringLiteral("new") }, QStringLiteral("new"), false },
        { "pick", { conversation(a, 2), conversation(b, 2), conversation(empty, 0) }, std::nullopt,
            [&](OssiaWidget& w) { w.pick(a); }, { a, b, empty }, a, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAssistant fake;
        fake.stored = c.stored;
        OssiaWidget widget(fake.services(), true);
        widget.load();
        if (c.picked)
            widget.pick(*c.picked);
        // Set after the preparatory pick, because picking closes the panel.
        widget.setPanelOpen(true);
        c.act(widget);

        QStringList ids;
        QString made;
        for (const OssiaConversation& conversation : widget.conversations()) {
            // Ids are generated while the test runs, so a conversation counts as new when its id
            // is not among the stored ones. It is then compared as "new".
            const bool isNew = std::ranges::none_of(c.stored, [&](const auto& s) { return s.id == conversation.id; });
            if (isNew) {
                made = conversation.id;
                // The id is "c", eight upper-case hex digits, a dash and three more digits, 13
                // characters in all.
                EXPECT_TRUE(
                    QRegularExpression(QStringLiteral("^c[0-9A-F]{8}-[0-9A-F]{3}$")).match(conversation.id).hasMatch())
                    << conversation.id.toStdString();
                EXPECT_TRUE(conversation.messages.isEmpty());
            }
            ids << (isNew ? QStringLiteral("new") : conversation.id);
        }
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(widget.activeID(), c.active == QStringLiteral("new") ? made : c.active);
        EXPECT_EQ(widget.panelOpen(), c.panelOpen);
        // Picking saves nothing; every other change saves the whole list, keeping the active one.
        if (QLatin1String(c.name) == QLatin1String("pick")) {
            // This also covers the preparatory pick above: the other cases expect exactly one
            // save, which must be the action's own.
            EXPECT_TRUE(fake.saves.isEmpty());
        } else {
            ASSERT_EQ(fake.saves.size(), 1);
            EXPECT_EQ(fake.saves[0].conversations, widget.conversations());
            EXPECT_EQ(fake.saves[0].keeping, widget.activeID());
        }
    }
}

TEST_F(OssiaWidgetTest, ActiveConversationIsThePickedElseTheNewestAsked)
{
    // cE is last in the list but has no messages, so the newest conversation in which something
    // was asked is cB.
    m_fake.stored = { conversation(QStringLiteral("cA"), 2), conversation(QStringLiteral("cB"), 2),
        conversation(QStringLiteral("cE"), 0) };
    const auto widget = ready();
    EXPECT_EQ(widget->activeID(), QStringLiteral("cB"));
    EXPECT_EQ(widget->messages(), m_fake.stored[1].messages);
    // An unknown id shows no messages; it does not fall back to another conversation.
    widget->pick(QStringLiteral("gone"));
    EXPECT_TRUE(widget->messages().isEmpty());
}

TEST_F(OssiaWidgetTest, FirstQuestionMakesAConversationAndSendsTheChoice)
{
    m_fake.stored.clear();
    const auto widget = ready();
    widget->pickModel({ QStringLiteral("conn-1"), QStringLiteral("deep"), QStringLiteral("Work · Deep") });
    // Spaces, line breaks, the line separator U+2028 and tabs around the question are stripped
    // before it is stored and sent. Those between its words stay.
    ask(*widget, QStringLiteral(" \n How full is my disk?\u2028\t"));

    ASSERT_EQ(widget->conversations().size(), 1);
    // A copy, because the widget's list changes once the answer arrives.
    const OssiaConversation made = widget->conversations().first();
    EXPECT_EQ(made.id.size(), 13);
    EXPECT_EQ(widget->currentID(), made.id);
    EXPECT_EQ(widget->draft(), QString());
    EXPECT_TRUE(widget->busy());
    EXPECT_EQ(widget->ossiaState(), OssiaState::thinking);
    // The question is saved as soon as it is sent, before an answer exists.
    ASSERT_EQ(m_fake.saves.size(), 1);
    ASSERT_EQ(m_fake.saves[0].conversations.size(), 1);
    EXPECT_EQ(m_fake.saves[0].conversations[0].messages.value(0).content, QStringLiteral("How full is my disk?"));
    ASSERT_EQ(m_fake.questions.size(), 1);
    // The whole conversation is sent, the new question included, and not just the last message.
    EXPECT_EQ(m_fake.questions[0].messages, made.messages);
    EXPECT_EQ(m_fake.questions[0].connectionID, QStringLiteral("conn-1"));
    EXPECT_EQ(m_fake.questions[0].modelID, QStringLiteral("deep"));

    // A second question cannot start while the first waits.
    ask(*widget, QStringLiteral("And memory?"));
    // The second question is refused while the widget is busy, so nothing is queued for later
    // either.
    EXPECT_EQ(m_fake.questions.size(), 1);
    reply(*widget, answer(QStringLiteral("Plenty.")));
    EXPECT_EQ(widget->ossiaState(), OssiaState::idle);
    // One save came with the question and one with the answer.
    ASSERT_EQ(m_fake.saves.size(), 2);
    EXPECT_EQ(m_fake.saves[1].conversations[0].messages.value(1).content, QStringLiteral("Plenty."));
}

TEST_F(OssiaWidgetTest, DraftsOfOnlySpaceOrLineBreaksSendNothing)
{
    const auto widget = ready();
    struct Case
    {
        const char* name;
        QString draft;
        bool buttonEnabled;
    };
    // The button and send() judge a draft differently. Spaces, tabs and no-break spaces disable
    // the button, while line breaks alone leave it enabled. send() refuses both, so an enabled
    // button does not mean that something will be sent.
    const Case cases[] = {
        { "spaces and tabs", QStringLiteral("  \t\u00a0 "), false },
        { "line breaks", QStringLiteral("\n\r\n\u2029"), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        widget->setDraft(c.draft);
        EXPECT_EQ(widget->sendEnabled(), c.buttonEnabled);
        widget->send();
        // A refused draft is left as typed; only a question that is accepted clears it.
        EXPECT_EQ(widget->draft(), c.draft);
        EXPECT_FALSE(widget->busy());
    }
    EXPECT_TRUE(m_fake.questions.isEmpty());
    EXPECT_TRUE(m_fake.saves.isEmpty());
}

TEST_F(OssiaWidgetTest, AnAnswerLandsInTheConversationItWasAskedIn)
{
    m_fake.stored = { conversation(QStringLiteral("cA"), 2), conversation(QStringLiteral("cB"), 2) };
    const auto widget = ready();
    // The question is asked in cA, then the user moves to cB and on to a new conversation. The
    // answer has to follow the conversation it was asked in, not the active one.
    widget->pick(QStringLiteral("cA"));
    ask(*widget, QStringLiteral("Question for A"));
    widget->pick(QStringLiteral("cB"));
    widget->newConversation();
    const QString newest = widget->activeID();
    reply(*widget, answer(QStringLiteral("Answer for A")));

    const QList<OssiaConversation>& conversations = widget->conversations();
    ASSERT_EQ(conversations.size(), 3);
    // Two stored messages, the question and the answer make four.
    EXPECT_EQ(conversations[0].messages.size(), 4);
    EXPECT_EQ(conversations[0].messages.last().role, QStringLiteral("assistant"));
    EXPECT_EQ(conversations[0].messages.last().content, QStringLiteral("Answer for A"));
    EXPECT_EQ(conversations[1], m_fake.stored[1]);
    EXPECT_TRUE(conversations[2].messages.isEmpty());
    EXPECT_EQ(widget->activeID(), newest);
    EXPECT_EQ(m_fake.saves.last().conversations, conversations);
    // The save still names the conversation the user is in as the one to keep, not the one that
    // received the answer.
    EXPECT_EQ(m_fake.saves.last().keeping, newest);
}

TEST_F(OssiaWidgetTest, AnAnswerWhoseConversationWasDeletedIsDroppedWithALogLine)
{
    m_fake.stored = { conversation(QStringLiteral("cA"), 2), conversation(QStringLiteral("cB"), 2) };
    const auto widget = ready();
    widget->pick(QStringLiteral("cA"));
    ask(*widget, QStringLiteral("Question for A"));
    widget->remove(QStringLiteral("cA"));
    // Counted after the removal, which saves once itself, so any further save would come from the
    // late answer.
    const qsizetype saves = m_fake.saves.size();
    // Dropping the answer must still end the busy state, or this wait would fail and no further
    // question could be asked.
    reply(*widget, answer(QStringLiteral("Answer for A")));

    EXPECT_EQ(m_fake.saves.size(), saves);
    EXPECT_EQ(widget->conversations(), QList<OssiaConversation> { m_fake.stored[1] });
    // Log lines are written in the background, so the file is read only after the pending ones are
    // out.
    Log::waitForPendingWrites();
    EXPECT_TRUE(
        test::fileContents(AppPaths::clientLogFile()).contains("answer was dropped: its conversation was deleted"));
}

TEST_F(OssiaWidgetTest, AFailedRequestShowsItsSentenceAndSavesNothingMore)
{
    struct Case
    {
        const char* name;
        OssiaReply reply;
        QString sentence;
    };
    // A known error code gets its own sentence. An empty answer has no code, yet it counts as a
    // failure with the general sentence.
    const Case cases[] = {
        { "error code", { std::nullopt, QStringLiteral("rate_limited") },
            QStringLiteral("You have asked OSSIA a lot in a short time. Wait a few minutes and try again.") },
        { "empty answer", answer(QString()), QStringLiteral("Something went wrong answering that. Try again.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the recordings for each case, so the save count below starts from zero.
        m_fake = FakeAssistant();
        const auto widget = ready();
        ask(*widget, QStringLiteral("Why?"));
        reply(*widget, c.reply);
        EXPECT_EQ(widget->errorText(), c.sentence);
        // The one save is the question's. The failure adds neither a message nor a save, and the
        // question stays in the conversation.
        ASSERT_EQ(m_fake.saves.size(), 1);
        ASSERT_EQ(widget->messages().size(), 1);
        EXPECT_EQ(widget->messages()[0].content, QStringLiteral("Why?"));

        // The error stays across a switch and goes with the next accepted question.
        widget->newConversation();
        EXPECT_EQ(widget->errorText(), c.sentence);
        // A blank draft is refused, so it must not clear the error; only a question that is really
        // sent does.
        ask(*widget, QStringLiteral("   "));
        EXPECT_EQ(widget->errorText(), c.sentence);
        ask(*widget, QStringLiteral("Again?"));
        EXPECT_EQ(widget->errorText(), QString());
    }
}

TEST_F(OssiaWidgetTest, AConversationKeepsItsNewestFortyMessagesOnSave)
{
    // Forty stored messages and the new question make 41. The oldest, "cA message 0", is dropped,
    // so the saved list starts at "cA message 1" and ends with the question.
    m_fake.stored = { conversation(QStringLiteral("cA"), 40) };
    const auto widget = ready();
    ask(*widget, QStringLiteral("The 41st"));
    // value() gives an empty default when an entry is missing, so the size check fails instead of
    // the test reading out of range.
    const QList<OssiaMessage> saved = m_fake.saves.value(0).conversations.value(0).messages;
    ASSERT_EQ(saved.size(), 40);
    EXPECT_EQ(saved.first().content, QStringLiteral("cA message 1"));
    EXPECT_EQ(saved.last().content, QStringLiteral("The 41st"));
    // The request is held to the same forty messages as the saved conversation.
    EXPECT_EQ(m_fake.questions.value(0).messages.size(), 40);
}

TEST_F(OssiaWidgetTest, AnAnswerIsTypedOutStepByStepUnlessMotionIsReduced)
{
    struct Case
    {
        const char* name;
        bool reduceMotion;
        QString text;
        QList<qsizetype> steps;
    };
    // Steps count characters as the user sees them. The emoji is several code points joined
    // together, so "a", the emoji and "b" take three steps and the emoji never shows in part. With
    // reduced motion there are no steps at all.
    const Case cases[] = {
        { "ten characters", false, QStringLiteral("0123456789"), { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 } },
        { "emoji whole", false, QStringLiteral("a👩🏽‍💻b"), { 1, 2, 3 } },
        { "reduced motion", true, QStringLiteral("0123456789"), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_fake = FakeAssistant();
        const auto widget = ready(c.reduceMotion);
        ask(*widget, QStringLiteral("Count"));
        QList<qsizetype> seen;
        QStringList visible;
        QList<OssiaState> states;
        QObject::connect(widget.get(), &OssiaWidget::changed, widget.get(), [&] {
            // The signal can fire more than once for the same step, so only a changed count is
            // recorded. The visible text and the state are taken at that same moment.
            if (widget->revealed() && (seen.isEmpty() || seen.last() != *widget->revealed())) {
                seen.append(*widget->revealed());
                visible.append(widget->visibleText(widget->messages().last()));
                states.append(widget->ossiaState());
            }
        });
        reply(*widget, answer(c.text));
        EXPECT_EQ(seen, c.steps);
        for (qsizetype i = 0; i < visible.size(); ++i) {
            // Each step shows a prefix of the answer and is at most as long as the answer itself.
            EXPECT_TRUE(c.text.startsWith(visible[i]) && visible[i].size() < c.text.size() + 1);
        }
        if (!visible.isEmpty()) {
            EXPECT_EQ(visible.last(), c.text);
        }
        // The list is empty under reduced motion, for which all_of is true, so this check serves
        // each case.
        EXPECT_TRUE(std::ranges::all_of(states, [](OssiaState s) { return s == OssiaState::writing; }));
        // After the last step the count is gone, and visibleText() returns the whole message
        // again.
        EXPECT_FALSE(widget->revealed());
        EXPECT_EQ(widget->visibleText(widget->messages().last()), c.text);
        EXPECT_EQ(widget->ossiaState(), OssiaState::idle);
    }
}

TEST_F(OssiaWidgetTest, ThinkingWordsAdvanceOnlyWhileAQuestionWaits)
{
    const auto widget = ready();
    // No question is waiting, so the tick must leave the first word in place.
    widget->tickThinking();
    EXPECT_EQ(widget->thinkingWord(), 0);
    ask(*widget, QStringLiteral("Slow one"));
    QList<int> words;
    for (int tick = 0; tick < 6; ++tick) {
        widget->tickThinking();
        words << widget->thinkingWord();
    }
    // Six ticks move through words 1 to 4 and then stay on 4: the last word holds and the sequence
    // does not start over.
    EXPECT_EQ(words, (QList<int> { 1, 2, 3, 4, 4, 4 }));
    reply(*widget, answer(QStringLiteral("Done")));
    // Each new question starts at word 0 again, although the last one ended on 4.
    ask(*widget, QStringLiteral("Next"));
    EXPECT_EQ(widget->thinkingWord(), 0);
}

} // namespace
} // namespace zarvo
