/*
 * Feeds the network page's rule functions tables of inputs and compares the answers, without
 * building a page or a model. Each row runs under SCOPED_TRACE or alone, so a failure can be tied
 * to its input, and the EXPECT checks let the remaining rows run. The two button tests belong
 * together: canToggle decides whether a press may act, blockedReason words the refusal, and the
 * second test also checks that a given reason goes with a refused press. No state passes between
 * tests.
 */
#include "ZarvoClient/UI/Features/Connection/NetworkRules.h"
#include "ZarvoClient/UI/Components/Format.h"
#include "ZarvoClient/UI/Components/Theme.h"

#include <gtest/gtest.h>

#include <limits>

namespace zarvo {
namespace {

using namespace NetworkRules;

TEST(NetworkRules, arrows_walk_the_carousel_and_stop_at_both_ends)
{
    const struct
    {
        Subview from;
        std::optional<Subview> left;
        std::optional<Subview> right;
    } cases[] = {
        { Subview::main, std::nullopt, Subview::speed },
        { Subview::speed, Subview::main, Subview::settings },
        { Subview::settings, Subview::speed, Subview::logs },
        { Subview::logs, Subview::settings, std::nullopt },
    };
    // Both directions are read from one row, so the table also shows that they mirror each other:
    // next(main) is speed and previous(speed) is main. A nullopt marks an end, where the carousel
    // does not wrap round.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(int(testCase.from));
        EXPECT_EQ(previous(testCase.from), testCase.left);
        EXPECT_EQ(next(testCase.from), testCase.right);
    }
}

TEST(NetworkRules, toggle_action_follows_the_state)
{
    // A press while connecting maps to disconnect, so it ends the attempt instead of starting a
    // second one. The error and invalid states count as not connected, and a press there connects.
    const struct
    {
        ConnectionState state;
        ToggleAction action;
    } cases[] = {
        { ConnectionState::disconnected, ToggleAction::connect },
        { ConnectionState::connecting, ToggleAction::disconnect },
        { ConnectionState::connected, ToggleAction::disconnect },
        { ConnectionState::error, ToggleAction::connect },
        { ConnectionState::invalid, ToggleAction::connect },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(rawValue(testCase.state).toStdString());
        EXPECT_EQ(toggleAction(testCase.state), testCase.action);
    }
}

TEST(NetworkRules, canToggle_checks_running_actions_first_then_the_state_then_profile_and_account)
{
    // Starts from inputs that allow a press when disconnected, with a profile and no running
    // action, so a refusal can only come from the row's own change. accountRevoked keeps its
    // default here; the last row relies on that as the unknown case.
    const auto inputs = [](ConnectionState state) {
        ToggleInputs base;
        base.state = state;
        base.hasSelectedProfile = true;
        return base;
    };
    // The rows pair a blocker with a state that reveals the precedence. A running action refuses
    // even when connected or in error. Connecting without a profile and error with a revoked
    // account still allow the press, so profile and account count only in the disconnected and
    // invalid states.
    const struct
    {
        const char* name;
        std::function<void(ToggleInputs&)> change;
        ConnectionState state;
        bool expected;
    } cases[] = {
        { "ready", [](ToggleInputs&) {}, ConnectionState::disconnected, true },
        { "disconnecting", [](ToggleInputs& in) { in.isDisconnecting = true; }, ConnectionState::connected, false },
        { "changing gateway", [](ToggleInputs& in) { in.isChangingGateway = true; }, ConnectionState::connected,
            false },
        { "switching account", [](ToggleInputs& in) { in.isSwitchingAccount = true; }, ConnectionState::error, false },
        { "connecting without profile", [](ToggleInputs& in) { in.hasSelectedProfile = false; },
            ConnectionState::connecting, true },
        { "error with a revoked account", [](ToggleInputs& in) { in.accountRevoked = true; }, ConnectionState::error,
            true },
        { "disconnected without profile", [](ToggleInputs& in) { in.hasSelectedProfile = false; },
            ConnectionState::disconnected, false },
        { "invalid without profile", [](ToggleInputs& in) { in.hasSelectedProfile = false; }, ConnectionState::invalid,
            false },
        { "disconnected, revoked", [](ToggleInputs& in) { in.accountRevoked = true; }, ConnectionState::disconnected,
            false },
        { "disconnected, not revoked", [](ToggleInputs& in) { in.accountRevoked = false; },
            ConnectionState::disconnected, true },
        { "invalid, revocation unknown", [](ToggleInputs&) {}, ConnectionState::invalid, true },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Built afresh for each row, so one row's change cannot leak into the next.
        ToggleInputs in = inputs(testCase.state);
        testCase.change(in);
        EXPECT_EQ(canToggle(in), testCase.expected);
    }
}

TEST(NetworkRules, a_button_that_cannot_act_says_why_and_what_to_do)
{
    // startsWith holds only the opening words, so the rest of a sentence can be reworded without
    // touching this table. A nullopt row expects no reason at all.
    const struct
    {
        const char* name;
        std::function<void(ToggleInputs&)> change;
        std::optional<QString> startsWith;
    } cases[] = {
        { "ready", [](ToggleInputs&) {}, std::nullopt },
        { "no profile yet", [](ToggleInputs& in) { in.hasSelectedProfile = false; },
            QStringLiteral("Waiting for your company's VPN profile") },
        { "revoked", [](ToggleInputs& in) { in.accountRevoked = true; },
            QStringLiteral("Your administrator revoked this computer's VPN access") },
        { "switching account", [](ToggleInputs& in) { in.isSwitchingAccount = true; },
            QStringLiteral("Switching account") },
        { "changing gateway", [](ToggleInputs& in) { in.isChangingGateway = true; },
            QStringLiteral("Changing gateway") },
        // The button itself says it is stopping.
        { "disconnecting", [](ToggleInputs& in) { in.isDisconnecting = true; }, std::nullopt },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The state is left as a default ToggleInputs has it; these rows vary only the blockers.
        ToggleInputs in;
        in.hasSelectedProfile = true;
        testCase.change(in);
        const std::optional<QString> reason = blockedReason(in);
        // Presence is compared first because the block below dereferences testCase.startsWith,
        // which must not be empty there. A mismatch leaves the whole test, so later rows are not
        // tried.
        ASSERT_EQ(reason.has_value(), testCase.startsWith.has_value());
        if (reason) {
            EXPECT_TRUE(reason->startsWith(*testCase.startsWith)) << reason->toStdString();
            // This holds in one direction only: a reason means a refused press, but a refused
            // press may have no reason, as with disconnecting.
            EXPECT_FALSE(canToggle(in));
        }
    }
}

TEST(NetworkRules, totals_read_only_plain_signed_decimals)
{
    // The whole string must be an optional sign followed by ASCII digits; spaces, separators and
    // fractions turn the result into 0, not into a partial number. Overflow gives 0 too, with no
    // clamping: 9223372036854775808 is one above the qint64 maximum, while the same digits with a
    // minus are exactly the minimum. A caller therefore cannot tell an unreadable total from a
    // real zero.
    const struct
    {
        std::optional<QString> value;
        qint64 expected;
    } cases[] = {
        { QStringLiteral("1536"), 1536 },
        { QStringLiteral("+1536"), 1536 },
        { QStringLiteral("-1536"), -1536 },
        { QStringLiteral("1048575"), 1048575 },
        { QStringLiteral(" 1536"), 0 },
        { QStringLiteral("1536 "), 0 },
        { QStringLiteral("1,536"), 0 },
        { QStringLiteral("1536.0"), 0 },
        { QStringLiteral(""), 0 },
        { QStringLiteral("+"), 0 },
        { QStringLiteral("-"), 0 },
        { QStringLiteral("0x10"), 0 },
        { QStringLiteral("\u0661\u0665\u0663\u0666"), 0 }, // digits, but not ASCII ones
        { QStringLiteral("9223372036854775807"), std::numeric_limits<qint64>::max() },
        { QStringLiteral("9223372036854775808"), 0 },
        { QStringLiteral("-9223372036854775808"), std::numeric_limits<qint64>::min() },
        { std::nullopt, 0 },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.value.value_or(QStringLiteral("<absent>")).toStdString());
        EXPECT_EQ(totalBytes(testCase.value), testCase.expected);
    }
    // 1536 / 1024 = 1.5, so the formatter counts 1024 bytes to the KB.
    EXPECT_EQ(Format::bytes(totalBytes(QStringLiteral("1536"))), QStringLiteral("1.5 KB"));
}

TEST(NetworkRules, details_come_sorted_by_character_code_capitals_first)
{
    const ConnectionData data {
        { QStringLiteral("Total bytes in"), QStringLiteral("1") },
        { QStringLiteral("Total bytes Out"), QStringLiteral("2") },
        { QStringLiteral("TLS"), QStringLiteral("1.3") },
        { QStringLiteral("Bytes in"), QStringLiteral("3") },
        { QStringLiteral("Session Duration"), QStringLiteral("00:00:09") },
        { QStringLiteral("TLS"), QStringLiteral("again") },
    };
    // Six entries give five names, because the repeated TLS is listed once. Capital O (79) sorts
    // before small i (105), which puts "Total bytes Out" ahead of "Total bytes in".
    EXPECT_EQ(detailsOrder(data),
        QStringList({ "Bytes in", "Session Duration", "TLS", "Total bytes Out", "Total bytes in" }));
    // The lower-case spelling is another key: the upload tile does not read it.
    EXPECT_EQ(totalBytes(valueOf(data, QStringLiteral("Total bytes out"))), 0);
    EXPECT_TRUE(detailsOrder({}).isEmpty());
}

TEST(NetworkRules, shown_gateway_prefers_the_active_one)
{
    // The active name wins without having to be listed: no gateways and an active "north" still
    // gives "north".
    const struct
    {
        QStringList gateways;
        QString active;
        QString expected;
    } cases[] = {
        { { "east", "west" }, "west", "west" },
        { { "east", "west" }, "", "east" },
        { {}, "", "" },
        { {}, "north", "north" },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.expected.toStdString());
        EXPECT_EQ(shownGateway(testCase.gateways, testCase.active), testCase.expected);
    }
}

TEST(NetworkRules, notification_tint_by_severity)
{
    // Success and info follow the theme, while warning and error are fixed colours. QColor
    // equality compares the stored components, so a tint built from rounded 8-bit values would not
    // match the fromRgbF ones.
    const struct
    {
        Severity severity;
        QColor expected;
    } cases[] = {
        { Severity::success, Theme::chartDownload() },
        { Severity::warning, QColor::fromRgbF(0.86f, 0.91f, 0.46f) },
        { Severity::error, QColor::fromRgbF(0.87f, 0.35f, 0.43f) },
        { Severity::info, Theme::accent() },
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(severityWord(testCase.severity).toStdString());
        EXPECT_EQ(notificationTint(testCase.severity), testCase.expected);
    }
}

} // namespace
} // namespace zarvo
