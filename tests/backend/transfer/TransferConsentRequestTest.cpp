/*
 * Checks that a consent request is settled once, by whichever of respond and withdraw comes first,
 * even when the calls go through different copies or threads. requestRecordingInto builds a
 * request whose two callbacks write into an Answers object; the tests act on the request and then
 * read what was recorded. The rest covers the folder on a decline, distinct IDs and the prompt's
 * fields.
 */
#include "ZarvoClient/Backend/Transfer/TransferConsentRequest.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace zarvo;

namespace {

struct Answers
{
    // Atomic because the racing test may reach the callbacks from several threads; accepted and
    // folder are plain and rely on at most one response arriving.
    std::atomic<int> responses { 0 };
    std::atomic<int> withdrawals { 0 };
    std::optional<bool> accepted;
    std::optional<QString> folder;
};

// Both callbacks keep a reference to answers, so it must outlive the request and its copies.
TransferConsentRequest requestRecordingInto(Answers& answers)
{
    return TransferConsentRequest(
        "Alice", "report.pdf", 1234, false,
        [&answers](bool accepted, const std::optional<QString>& folder) {
            ++answers.responses;
            answers.accepted = accepted;
            answers.folder = folder;
        },
        [&answers] { ++answers.withdrawals; });
}

} // namespace

TEST(TransferConsentRequest, firstCallOfEitherWins_laterCallsOnAnyCopyDoNothing)
{
    enum class Call { accept, decline, withdraw };
    struct Case
    {
        const char* name;
        std::vector<Call> calls;
        int responses;
        int withdrawals;
    };
    const Case cases[] = {
        { "accept then withdraw", { Call::accept, Call::withdraw }, 1, 0 },
        { "withdraw then accept", { Call::withdraw, Call::accept }, 0, 1 },
        { "accept twice", { Call::accept, Call::decline }, 1, 0 },
        { "withdraw twice", { Call::withdraw, Call::withdraw }, 0, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Answers answers;
        const TransferConsentRequest request = requestRecordingInto(answers);
        for (Call call : c.calls) {
            // A fresh copy for each call shows that the settled state is shared between copies,
            // not held in each.
            const TransferConsentRequest copy = request;
            if (call == Call::withdraw)
                copy.withdraw();
            else
                copy.respond(call == Call::accept, "/home/user/Downloads");
        }
        EXPECT_EQ(answers.responses, c.responses);
        EXPECT_EQ(answers.withdrawals, c.withdrawals);
        // Both one-response cases begin with an accept, so a value still true shows that the later
        // decline overwrote nothing.
        if (c.responses == 1) {
            EXPECT_EQ(answers.accepted, true);
            EXPECT_EQ(answers.folder, "/home/user/Downloads");
        }
    }
}

TEST(TransferConsentRequest, decline_passesNoFolder)
{
    Answers answers;
    // A folder is passed on purpose: the callback must still get nullopt.
    requestRecordingInto(answers).respond(false, "/tmp");
    EXPECT_EQ(answers.accepted, false);
    EXPECT_EQ(answers.folder, std::nullopt);
}

TEST(TransferConsentRequest, answersRacingFromThreads_exactlyOneReachesProducer)
{
    Answers answers;
    const TransferConsentRequest request = requestRecordingInto(answers);
    {
        // The jthreads join when this block ends, so all eight calls, four of each kind, are done
        // before the counters are added.
        std::vector<std::jthread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([request, i] { i % 2 ? request.withdraw() : request.respond(true, "/tmp"); });
    }
    EXPECT_EQ(answers.responses + answers.withdrawals, 1);
}

TEST(TransferConsentRequest, eachRequestGetsItsOwnID)
{
    Answers answers;
    EXPECT_NE(requestRecordingInto(answers).id(), requestRecordingInto(answers).id());
}

TEST(TransferConsentRequest, prompt_carriesWhatTheUserIsAskedWithTheRequestsID)
{
    Answers answers;
    const TransferConsentRequest request = requestRecordingInto(answers);
    const TransferConsentPrompt prompt = request.prompt();
    EXPECT_EQ(prompt.id, request.id());
    EXPECT_EQ(prompt.sender, request.sender());
    EXPECT_EQ(prompt.filename, request.filename());
    EXPECT_EQ(prompt.size, request.size());
    EXPECT_EQ(prompt.external, request.external());
}
