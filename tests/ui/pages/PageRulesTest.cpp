/*
 * Checks rules that decide what pages show or allow, without building a page. Most tests walk a
 * table of inputs and expected answers, with SCOPED_TRACE naming the row that failed. They cover
 * when an enrolment form may be sent and what is trimmed, which style a notification type gets,
 * which account counts as active, and which traffic samples a chart range keeps.
 */
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Features/Accounts/AccountGateRules.h"
#include "ZarvoClient/UI/Features/Accounts/EnrollmentRules.h"
#include "ZarvoClient/UI/Features/Connection/Chart/SpeedRange.h"
#include "ZarvoClient/UI/Features/Notifications/NotificationStyle.h"

#include <gtest/gtest.h>

using namespace zarvo;

namespace {

// A form that may be submitted: not submitting, library available. Each case below changes one
// field of it, so a refusal can only come from that field.
EnrollmentRules::FormInput filled()
{
    return { QStringLiteral("ann@acme.example"), QStringLiteral("acme"), QStringLiteral("tok-1"), false, true };
}

// Timestamps start at 0, so the newest is stepMs * (count - 1): 91 samples every 1000 ms end at
// 90,000. Each sample has an id of its own, and so can be told from the others when compared
// whole.
QList<TrafficSample> samplesEvery(qint64 stepMs, int count)
{
    QList<TrafficSample> samples;
    for (int index = 0; index < count; ++index)
        samples.append({ QUuid::createUuid(), stepMs * index, double(index), double(2 * index), 0, 0 });
    return samples;
}

} // namespace

// Spaces, tabs, the no-break space and the wide space U+2003 count as blank, a line break does
// not. The e-mail check asks only for an @, so "@" alone passes.
TEST(EnrollmentRulesTest, canSubmit_needsEveryConditionAndTrimsOnlyBlanks)
{
    const struct
    {
        const char* name;
        // A plain function pointer is enough, as the lambdas capture nothing.
        void (*change)(EnrollmentRules::FormInput&);
        bool expected;
    } cases[] = {
        { "all filled", [](auto&) {}, true },
        { "while submitting", [](auto& input) { input.isSubmitting = true; }, false },
        { "library missing", [](auto& input) { input.libOQSAvailable = false; }, false },
        { "e-mail without @", [](auto& input) { input.email = QStringLiteral("ann.acme.example"); }, false },
        { "a lone @ passes", [](auto& input) { input.email = QStringLiteral("@"); }, true },
        { "spaces inside the e-mail pass", [](auto& input) { input.email = QStringLiteral("a n@x"); }, true },
        { "company of spaces and tabs", [](auto& input) { input.companyName = QStringLiteral(" \t "); }, false },
        { "company of a no-break space", [](auto& input) { input.companyName = QString(QChar(0x00A0)); }, false },
        { "token of blanks", [](auto& input) { input.enrollmentToken = QStringLiteral("\t \u2003"); }, false },
        { "token of a line break is not blank", [](auto& input) { input.enrollmentToken = QStringLiteral("\n"); },
            true },
        { "empty token", [](auto& input) { input.enrollmentToken.clear(); }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each case, so no change carries over to the next one.
        EnrollmentRules::FormInput input = filled();
        c.change(input);
        EXPECT_EQ(EnrollmentRules::canSubmit(input), c.expected);
    }
}

TEST(EnrollmentRulesTest, submission_trimsTheEmailAndTheTokenButSendsTheCompanyAsTyped)
{
    const struct
    {
        const char* name;
        EnrollmentRules::FormInput input;
        // The order differs from the input's: e-mail, token, company. In the first row " acme "
        // keeps its spaces while the other two lose theirs.
        EnrollmentRules::Submission expected;
    } cases[] = {
        { "surrounding blanks", { " ann@x \t", " acme ", "\ttok-1 ", false, true }, { "ann@x", "tok-1", " acme " } },
        { "blanks inside stay", { "a n@x", "ac me", "to k", false, true }, { "a n@x", "to k", "ac me" } },
        { "line breaks stay", { "ann@x\n", "acme", "tok\n", false, true }, { "ann@x\n", "tok\n", "acme" } },
        { "nothing to trim", { "ann@x", "acme", "tok", false, true }, { "ann@x", "tok", "acme" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EnrollmentRules::submission(c.input), c.expected);
    }
}

// The match is exact and case-sensitive: "Error" with a capital, an unknown word and an empty text
// all fall back to the info style.
TEST(NotificationStyleTest, onlyTheThreeExactTypesHaveTheirOwnIcon)
{
    const struct
    {
        const char* type;
        const char* symbol;
        QColor colour;
    } cases[] = {
        { "success", "checkmark.circle.fill", Theme::success() },
        { "warning", "exclamationmark.triangle.fill", Theme::warning() },
        { "error", "xmark.octagon.fill", Theme::danger() },
        { "info", "info.circle.fill", Theme::info() },
        { "", "info.circle.fill", Theme::info() },
        { "Error", "info.circle.fill", Theme::info() },
        { "critical", "info.circle.fill", Theme::info() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const NotificationStyle style = NotificationStyle::forType(QString::fromUtf8(c.type));
        EXPECT_EQ(style.symbol, QString::fromUtf8(c.symbol));
        EXPECT_EQ(style.colour, c.colour);
    }
}

TEST(AccountGateRulesTest, identityIsCompanyAndEmailNeverTheDevice)
{
    // The rows compared with this one differ in one part of the identity at a time. Device,
    // address and the active flag may differ without making it another account.
    const AccountRecord active { "ann@x", "acme", "device-1", "wss://a", true, {}, {} };
    const struct
    {
        const char* name;
        AccountRecord row;
        std::optional<AccountRecord> active;
        bool expected;
    } cases[] = {
        { "same record", active, active, true },
        { "other device, same identity", { "ann@x", "acme", "device-2", "wss://b", false, {}, {} }, active, true },
        { "other e-mail", { "bob@x", "acme", "device-1", "wss://a", false, {}, {} }, active, false },
        { "other company", { "ann@x", "acme2", "device-1", "wss://a", false, {}, {} }, active, false },
        { "no active account", active, std::nullopt, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AccountGateRules::isActive(c.row, c.active), c.expected);
    }
}

TEST(AccountGateRulesTest, avatarLetterAndSwitchingText)
{
    EXPECT_EQ(AccountGateRules::avatarLetter(QStringLiteral("ann@x")), QStringLiteral("A"));
    // The capital is already there; the accented letter must come through whole, not stripped to
    // its base letter.
    EXPECT_EQ(AccountGateRules::avatarLetter(QStringLiteral("Émile@x")), QStringLiteral("É"));
    EXPECT_EQ(AccountGateRules::avatarLetter(QString()), QString());
    // This character takes two QChars in a QString, so taking only the first one would give half a
    // surrogate pair.
    EXPECT_EQ(AccountGateRules::avatarLetter(QStringLiteral("😀@x")), QStringLiteral("😀"));
    EXPECT_EQ(AccountGateRules::switchingText(ConnectionState::disconnected), QStringLiteral("Switching account…"));
    // Every state here other than disconnected announces the disconnect first, error and invalid
    // included.
    for (const ConnectionState state :
        { ConnectionState::connecting, ConnectionState::connected, ConnectionState::error, ConnectionState::invalid })
        EXPECT_EQ(AccountGateRules::switchingText(state), QStringLiteral("Disconnecting the VPN first…"));
}

// In these rows the list needs accounts and the enter button needs an active one, and registering
// hides both. The second row has accounts but none active: list shown, no enter button.
TEST(AccountGateRulesTest, listAndEnterFollowRegisteringAndTheAccounts)
{
    const struct
    {
        bool isRegistering;
        bool hasAccounts;
        bool hasActive;
        bool list;
        bool enter;
    } cases[] = {
        { false, false, false, false, false },
        { false, true, false, true, false },
        { false, true, true, true, true },
        { true, true, true, false, false },
        { true, false, false, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.isRegistering << c.hasAccounts << c.hasActive);
        EXPECT_EQ(AccountGateRules::showsList(c.isRegistering, c.hasAccounts), c.list);
        EXPECT_EQ(AccountGateRules::showsEnter(c.hasActive, c.isRegistering), c.enter);
    }
}

// The window ends at the newest sample, not at the present time, and its far edge is included. For
// 91 seconds and the last minute: 90,000 - 60,000 = 30,000, so seconds 30 to 90 stay, 61 samples.
// With gaps, samples lie at 0, 50,000, 100,000 and 150,000; the edge is 90,000, so two stay.
TEST(SpeedRangeTest, visibleSamplesCountBackFromTheNewestSample)
{
    const struct
    {
        const char* name;
        QList<TrafficSample> samples;
        SpeedRange range;
        qsizetype count;
        qint64 firstMs;
    } cases[] = {
        { "91 seconds, last minute", samplesEvery(1000, 91), SpeedRange::lastMinute, 61, 30'000 },
        { "91 seconds, last 10m", samplesEvery(1000, 91), SpeedRange::last10, 91, 0 },
        { "an hour, last hour", samplesEvery(1000, 3600), SpeedRange::lastHour, 3600, 0 },
        { "an hour, last 30m", samplesEvery(1000, 3600), SpeedRange::last30, 1801, 1'799'000 },
        { "one sample", samplesEvery(1000, 1), SpeedRange::lastMinute, 1, 0 },
        { "none", {}, SpeedRange::lastHour, 0, 0 },
        { "gaps keep the newest window", samplesEvery(50'000, 4), SpeedRange::lastMinute, 2, 100'000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<TrafficSample> visible = visibleSamples(c.samples, c.range);
        ASSERT_EQ(visible.size(), c.count);
        // first() and last() must not be called on an empty list, and the "none" case gives one.
        if (!visible.isEmpty()) {
            EXPECT_EQ(visible.first().timestampMs, c.firstMs);
            EXPECT_EQ(visible.last(), c.samples.last());
        }
    }
}

// Both lists are compared in order, so reordering allSpeedRanges fails here even when each label
// and window is still right.
TEST(SpeedRangeTest, labelsAndWindowsInPickerOrder)
{
    QStringList labels;
    QList<qint64> windows;
    for (const SpeedRange range : allSpeedRanges) {
        labels.append(speedRangeLabel(range));
        windows.append(speedRangeWindowMs(range));
    }
    EXPECT_EQ(labels, (QStringList { "Last minute", "Last 10m", "Last 30m", "Last hour" }));
    EXPECT_EQ(windows, (QList<qint64> { 60'000, 600'000, 1'800'000, 3'600'000 }));
}
