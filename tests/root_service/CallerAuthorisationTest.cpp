// The decision of the root services' authorisation tables, with polkit's answers scripted.

#include "ZarvoRootService/CallerAuthorisation.h"
#include "ZarvoHelperProtocol/HelperProtocol.h"
#include "ZarvoRootService/ServiceAuthorisations.h"
#include "ZarvoTunnelKit/TunnelServiceProtocol.h"

#include <QMap>
#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// polkit's side: records the questions and answers them when the test says.
class ScriptedAuthority final : public AuthorityQuestions
{
public:
    Question ask(const QString& action, const PeerIdentity&, Answer answer) override
    {
        asked.append(action);
        m_waiting.insert(++m_lastQuestion, std::move(answer));
        return m_lastQuestion;
    }
    void withdraw(Question question) override
    {
        withdrawn.append(question);
        m_waiting.remove(question);
    }
    void answerAll(bool authorised)
    {
        for (const Answer& answer : std::exchange(m_waiting, {}))
            answer(authorised);
    }
    void answerFirst(bool authorised) { m_waiting.take(m_waiting.firstKey())(authorised); }

    QStringList asked;
    QList<Question> withdrawn;

private:
    Question m_lastQuestion = 0;
    QMap<Question, Answer> m_waiting;
};

struct Recorded
{
    std::shared_ptr<ScriptedAuthority> authority = std::make_shared<ScriptedAuthority>();
    QStringList log;
    QList<CallerAuthorisation::Decision> decisions;
};

CallerAuthorisation authorisationOf(const QList<MethodAuthorisation>& table, Recorded& recorded)
{
    return CallerAuthorisation(QStringLiteral("roottest"), table, recorded.authority,
        std::make_shared<LimitedLog>(
            QStringLiteral("roottest"), [&recorded](const QString& line) { recorded.log.append(line); }));
}

void decide(const CallerAuthorisation& authorisation, const char* method, const PeerIdentity& caller,
    const QObject& connection, Recorded& recorded)
{
    authorisation.decide(QLatin1String(method), caller, false, connection,
        [&recorded](const CallerAuthorisation::Decision& decision) { recorded.decisions.append(decision); });
}

const QList<MethodAuthorisation> table {
    { "status", CallerScope::anyone },
    { "own", CallerScope::own },
    { "contain", CallerScope::ownOrAdministrator, "test.contain" },
    { "install", CallerScope::administrator, "test.install" },
};
const PeerIdentity alice { 1000, 1000, 4242, 77 };
const PeerIdentity bob { 1001, 1001, 4244, 79 };

TEST(CallerAuthorisationTest, DecidesByTheRuleTheCallerAndWhetherTheCallReachesBeyondIt)
{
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
        { "status", alice, false, false, true, nullptr },
        { "own", alice, false, false, true, nullptr },
        { "own", alice, true, true, false, nullptr },
        { "contain", alice, false, false, true, nullptr },
        { "contain", alice, true, false, false, "test.contain" },
        { "contain", alice, true, true, true, "test.contain" },
        { "install", alice, false, false, false, "test.install" },
        { "install", alice, false, true, true, "test.install" },
        // Root is the administrator already.
        { "install", root, false, false, true, nullptr },
        { "contain", root, true, false, true, nullptr },
        // A method the table does not name is nobody's to call.
        { "unnamed", root, false, true, false, nullptr },
    };
    const QObject connection;
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.method) + (testCase.caller.uid == 0 ? " by root" : " by a user")
            + (testCase.beyond ? ", beyond the caller" : "") + (testCase.polkitAllows ? ", polkit allows" : ""));
        Recorded recorded;
        const CallerAuthorisation authorisation = authorisationOf(table, recorded);
        const QString method = QLatin1String(testCase.method);
        authorisation.decide(method, testCase.caller, testCase.beyond, connection,
            [&recorded](const CallerAuthorisation::Decision& decision) { recorded.decisions.append(decision); });
        recorded.authority->answerAll(testCase.polkitAllows);
        ASSERT_EQ(recorded.decisions.size(), 1);
        EXPECT_EQ(recorded.decisions.constFirst().has_value(), testCase.allowed);
        EXPECT_EQ(
            recorded.authority->asked, testCase.asked ? QStringList { QLatin1String(testCase.asked) } : QStringList());
        const QStringList refusal {
            QStringLiteral("roottest: refused %1 for uid %2: not authorized").arg(method).arg(testCase.caller.uid)
        };
        EXPECT_EQ(recorded.log, testCase.allowed ? QStringList() : refusal);
        // Decided by its rule alone, the call gets the same verdict without asking.
        if (!testCase.asked) {
            EXPECT_EQ(authorisation.permits(method, testCase.caller, testCase.beyond), testCase.allowed);
        }
    }
}

TEST(CallerAuthorisationTest, AUsersQuestionsBeyondTwoAreRefusedAtOnceAndNobodyElseWaitsForThem)
{
    Recorded recorded;
    const CallerAuthorisation authorisation = authorisationOf(table, recorded);
    const QObject connection;
    for (int question = 0; question < CallerAuthorisation::maxQuestionsPerUser; ++question)
        decide(authorisation, "install", alice, connection, recorded);
    EXPECT_TRUE(recorded.decisions.isEmpty());

    decide(authorisation, "install", alice, connection, recorded);
    ASSERT_EQ(recorded.decisions.size(), 1);
    EXPECT_EQ(recorded.decisions.constLast(), std::unexpected(CallerRefusal::tooManyQuestions));
    EXPECT_EQ(recorded.log.constLast(),
        QStringLiteral("roottest: refused install for uid 1000: too many questions waiting for an administrator"));
    EXPECT_EQ(recorded.authority->asked.size(), CallerAuthorisation::maxQuestionsPerUser);

    // Another user's question goes to polkit, and their own calls are decided at once.
    decide(authorisation, "install", bob, connection, recorded);
    EXPECT_EQ(recorded.authority->asked.size(), CallerAuthorisation::maxQuestionsPerUser + 1);
    decide(authorisation, "own", bob, connection, recorded);
    ASSERT_EQ(recorded.decisions.size(), 2);
    EXPECT_TRUE(recorded.decisions.constLast().has_value());

    // An answered question gives its place back.
    recorded.authority->answerFirst(true);
    ASSERT_EQ(recorded.decisions.size(), 3);
    EXPECT_TRUE(recorded.decisions.constLast().has_value());
    decide(authorisation, "install", alice, connection, recorded);
    EXPECT_EQ(recorded.decisions.size(), 3);
    EXPECT_EQ(recorded.authority->asked.size(), CallerAuthorisation::maxQuestionsPerUser + 2);
}

TEST(CallerAuthorisationTest, AQuestionWhoseCallerWentIsWithdrawnAndNeverDecided)
{
    Recorded recorded;
    const CallerAuthorisation authorisation = authorisationOf(table, recorded);
    const QObject staying;
    {
        const QObject leaving;
        for (int question = 0; question < CallerAuthorisation::maxQuestionsPerUser; ++question)
            decide(authorisation, "install", alice, leaving, recorded);
        decide(authorisation, "install", bob, staying, recorded);
    }
    EXPECT_EQ(recorded.authority->withdrawn, (QList<AuthorityQuestions::Question> { 1, 2 }));
    recorded.authority->answerAll(true);
    // Only the question whose caller stayed was decided.
    ASSERT_EQ(recorded.decisions.size(), 1);
    EXPECT_TRUE(recorded.decisions.constFirst().has_value());
    // The withdrawn questions gave their places back.
    decide(authorisation, "install", alice, staying, recorded);
    EXPECT_EQ(recorded.authority->asked.size(), 4);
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
