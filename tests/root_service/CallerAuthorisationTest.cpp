// The decision of the root services' authorisation tables, with polkit's answer scripted.

#include "ZarvoRootService/CallerAuthorisation.h"
#include "ZarvoHelperProtocol/HelperProtocol.h"
#include "ZarvoRootService/ServiceAuthorisations.h"
#include "ZarvoTunnelKit/TunnelServiceProtocol.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

struct Recorded
{
    QStringList asked; // the actions polkit was asked about
    QStringList log;
};

CallerAuthorisation authorisationOf(const QList<MethodAuthorisation>& table, Recorded& recorded, bool polkitAllows)
{
    return CallerAuthorisation(
        QStringLiteral("roottest"), table,
        [&recorded, polkitAllows](const QString& action, const PeerIdentity&) {
            recorded.asked.append(action);
            return polkitAllows;
        },
        [&recorded](const QString& line) { recorded.log.append(line); });
}

TEST(CallerAuthorisationTest, DecidesByTheRuleTheCallerAndWhetherTheCallReachesBeyondIt)
{
    const QList<MethodAuthorisation> table {
        { "status", CallerScope::anyone },
        { "own", CallerScope::own },
        { "contain", CallerScope::ownOrAdministrator, "test.contain" },
        { "install", CallerScope::administrator, "test.install" },
    };
    const PeerIdentity user { 1000, 1000, 4242, 77 };
    const PeerIdentity root { 0, 0, 4243, 78 };
    struct Case
    {
        const char* method;
        const PeerIdentity& caller;
        bool beyond;
        bool polkitAllows;
        bool allowed;
        const char* asked; // the action polkit was asked about, if any
    };
    const Case cases[] = {
        { "status", user, false, false, true, nullptr },
        { "own", user, false, false, true, nullptr },
        { "own", user, true, true, false, nullptr },
        { "contain", user, false, false, true, nullptr },
        { "contain", user, true, false, false, "test.contain" },
        { "contain", user, true, true, true, "test.contain" },
        { "install", user, false, false, false, "test.install" },
        { "install", user, false, true, true, "test.install" },
        // Root is the administrator already.
        { "install", root, false, false, true, nullptr },
        { "contain", root, true, false, true, nullptr },
        // A method the table does not name is nobody's to call.
        { "unnamed", root, false, true, false, nullptr },
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.method) + (testCase.caller.uid == 0 ? " by root" : " by a user")
            + (testCase.beyond ? ", beyond the caller" : "") + (testCase.polkitAllows ? ", polkit allows" : ""));
        Recorded recorded;
        const CallerAuthorisation authorisation = authorisationOf(table, recorded, testCase.polkitAllows);
        const QString method = QLatin1String(testCase.method);
        EXPECT_EQ(authorisation.asksAuthority(method, testCase.caller, testCase.beyond), testCase.asked != nullptr);
        EXPECT_EQ(authorisation.permits(method, testCase.caller, testCase.beyond), testCase.allowed);
        EXPECT_EQ(recorded.asked, testCase.asked ? QStringList { QLatin1String(testCase.asked) } : QStringList());
        const QStringList refusal {
            QStringLiteral("roottest: refused %1 for uid %2: not authorized").arg(method).arg(testCase.caller.uid)
        };
        EXPECT_EQ(recorded.log, testCase.allowed ? QStringList() : refusal);
    }
}

// Every method either service answers has its rule, and every rule names a method: a method added to a
// protocol without deciding who may call it is refused to everyone, which this shows before it ships.
TEST(CallerAuthorisationTest, EveryMethodOfBothServicesHasItsRule)
{
    QStringList helperMethods;
    for (const HelperMethodInfo& info : zarvo::helperMethods())
        helperMethods.append(QLatin1String(info.name));
    QStringList helperRules;
    for (const MethodAuthorisation& rule : ServiceAuthorisations::helper()) {
        helperRules.append(QLatin1String(rule.method));
        // A rule that reaches an administrator names the polkit action that stands for one.
        EXPECT_EQ(rule.action != nullptr,
            rule.scope == CallerScope::administrator || rule.scope == CallerScope::ownOrAdministrator)
            << rule.method;
    }
    helperMethods.sort();
    helperRules.sort();
    EXPECT_EQ(helperRules, helperMethods);

    using namespace TunnelServiceProtocol;
    QStringList tunnelMethods;
    for (const QLatin1StringView method : { Method::load, Method::save, Method::remove, Method::start, Method::stop,
             Method::status, Method::message, Method::readLog, Method::subscribe })
        tunnelMethods.append(method);
    QStringList tunnelRules;
    for (const MethodAuthorisation& rule : ServiceAuthorisations::tunnel()) {
        tunnelRules.append(QLatin1String(rule.method));
        EXPECT_EQ(rule.scope, CallerScope::own) << rule.method;
    }
    tunnelMethods.sort();
    tunnelRules.sort();
    EXPECT_EQ(tunnelRules, tunnelMethods);
}

} // namespace
} // namespace zarvo
