#include "ZarvoClient/UI/Features/Accounts/AccountGateRules.h"
#include "ZarvoClient/UI/Features/Accounts/EnrollmentRules.h"

#include <gtest/gtest.h>

namespace zarvo {
namespace {

EnrollmentRules::FormInput filled()
{
    return { QStringLiteral("ann@acme.example"), QStringLiteral("acme"), QStringLiteral("tok-1"), false, true };
}

TEST(EnrollmentRulesTest, canSubmit_needsEveryConditionAndTrimsOnlyBlanks)
{
    const struct
    {
        const char* name;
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

TEST(AccountGateRulesTest, identityIsCompanyAndEmailNeverTheDevice)
{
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
    EXPECT_EQ(AccountGateRules::avatarLetter(QStringLiteral("Émile@x")), QStringLiteral("É"));
    EXPECT_EQ(AccountGateRules::avatarLetter(QString()), QString());
    EXPECT_EQ(AccountGateRules::avatarLetter(QStringLiteral("😀@x")), QStringLiteral("😀"));
    EXPECT_EQ(AccountGateRules::switchingText(ConnectionState::disconnected), QStringLiteral("Switching account…"));
    for (const ConnectionState state :
        { ConnectionState::connecting, ConnectionState::connected, ConnectionState::error, ConnectionState::invalid })
        EXPECT_EQ(AccountGateRules::switchingText(state), QStringLiteral("Disconnecting the VPN first…"));
}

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

} // namespace
} // namespace zarvo
