#include "ZarvoClient/UI/Features/Protection/ProtectionViewModel.h"
#include "NoProtectionServices.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace zarvo::test {

namespace {

// One detection, one quarantined file and one trusted file, and every action refused; records where the
// actions ran.
class RefusingProtection final : public NoProtectionServices
{
public:
    // Rows exist at offset 0 alone, so the model sees a single page with one finding.
    QList<SecurityFinding> history(qsizetype offset, qsizetype) override
    {
        SecurityFinding finding;
        finding.id = QStringLiteral("f1");
        finding.action = QStringLiteral("pending");
        return offset == 0 ? QList { finding } : QList<SecurityFinding> {};
    }
    QList<QuarantineEntry> quarantined() override
    {
        QuarantineEntry entry;
        entry.id = QStringLiteral("q1");
        return { entry };
    }
    QList<TrustEntry> trusted() override
    {
        TrustEntry entry;
        entry.sha256 = QStringLiteral("t1");
        return { entry };
    }
    // The false that ran() hands back is itself the refusal. The other overrides call it to note
    // the thread and then return an error of their own.
    bool resolveContainment(const QString&, bool) override { return ran(false); }
    std::expected<QString, OperationError> quarantine(const SecurityFinding&) override
    {
        ran(false);
        return std::unexpected(OperationError(OperationError::Code::notFound));
    }
    std::expected<void, OperationError> restoreFromQuarantine(const QString&) override
    {
        ran(false);
        return std::unexpected(OperationError(OperationError::Code::notFound));
    }
    bool untrust(const QString&) override { return ran(false); }
    std::expected<QString, OperationError> startScan(const QString&) override
    {
        ran(false);
        return std::unexpected(OperationError(Refusal::alreadyRunning));
    }

    // Once set it stays set, so one check at the end covers every action before it. The list
    // getters do not go through ran() and leave it alone.
    std::atomic<bool> ranOnGuiThread = false;

private:
    bool ran(bool result)
    {
        // The application object lives on the thread that created it, which is the GUI thread
        // here.
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ranOnGuiThread = true;
        return result;
    }
};

} // namespace

// Each row action runs on the model's queue with its row busy, and its refusal ends up under the row.
TEST(ProtectionViewModelTest, rowActionsRunOffTheGuiThreadAndLeaveTheirErrorUnderTheRow)
{
    // Declared before the model, which uses it by reference and must be destroyed first.
    RefusingProtection services;
    ProtectionViewModel model(services);
    QSignalSpy loaded(&model, &ProtectionViewModel::rulesChanged);
    // The actions need rows to mark, so the lists are loaded once before any case runs.
    model.refreshRules();
    ASSERT_TRUE(zarvo::test::waitForSignals(loaded));
    ASSERT_EQ(model.detections().rowCount(), 1);
    // A copy, as every case reloads the list the row came from.
    const SecurityFinding finding = model.detections().rowAt(0);
    // The state is held as functions, because each is asked several times, before and after the
    // answer.
    struct Case
    {
        const char* name;
        std::function<void()> act;
        std::function<bool()> busy;
        std::function<QString()> failure;
        QString expected;
    };
    const auto detection = [&] { return &model.detections(); };
    // Three cases share row f1, so the later ones start on a row that has already failed. "resume
    // the process", for example, must clear the message left by "end the process" before its own
    // appears.
    const QList<Case> cases {
        { "end the process", [&] { model.resolveContainment(finding, true); },
            [&] { return detection()->isBusy("f1"); }, [&] { return detection()->failure("f1"); },
            ProtectionError { ProtectionError::Code::processNotEnded, std::nullopt }.description() },
        { "resume the process", [&] { model.resolveContainment(finding, false); },
            [&] { return detection()->isBusy("f1"); }, [&] { return detection()->failure("f1"); },
            QStringLiteral("The process could not be resumed.") },
        { "quarantine", [&] { model.quarantineFinding(finding); }, [&] { return detection()->isBusy("f1"); },
            [&] { return detection()->failure("f1"); }, OperationError(OperationError::Code::notFound).description() },
        { "put back", [&] { model.restoreFromQuarantine("q1"); }, [&] { return model.quarantine().isBusy("q1"); },
            [&] { return model.quarantine().failure("q1"); },
            OperationError(OperationError::Code::notFound).description() },
        { "stop trusting", [&] { model.stopTrusting("t1"); }, [&] { return model.trusted().isBusy("t1"); },
            [&] { return model.trusted().failure("t1"); }, QStringLiteral("This file was no longer on the list.") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new spy for each case, so the reload of an earlier one is not counted.
        QSignalSpy refreshed(&model, &ProtectionViewModel::rulesChanged);
        c.act();
        // Certain even if the work has already finished, because its answer is not delivered until
        // this thread handles its events.
        EXPECT_TRUE(c.busy());
        EXPECT_TRUE(c.failure().isEmpty()) << "a new attempt clears the old failure";
        // The order matters: the work has to be done before its answer can be among the posted
        // events.
        model.waitForWork();
        QCoreApplication::sendPostedEvents();
        EXPECT_FALSE(c.busy());
        EXPECT_EQ(c.failure(), c.expected);
        // Every answer reloads the lists, on the queue too.
        ASSERT_TRUE(zarvo::test::waitForSignals(refreshed));
        // One reload for each action, though the row changed both when it began and when it ended.
        EXPECT_EQ(refreshed.size(), 1);
    }
    EXPECT_FALSE(services.ranOnGuiThread);
}

TEST(ProtectionViewModelTest, aRefusedScanSaysWhyAndStopsStarting)
{
    RefusingProtection services;
    ProtectionViewModel model(services);
    // Attached before the scan is started, so signals sent by the call itself are counted too.
    QSignalSpy changed(&model, &ProtectionViewModel::scanChanged);
    model.startScan(QStringLiteral("quick"));
    // Set by the call itself, before the refusal can be delivered.
    EXPECT_TRUE(model.isStartingScan());
    model.waitForWork();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(model.isStartingScan());
    EXPECT_EQ(model.scanNotice(), OperationError(Refusal::alreadyRunning).description());
    // The answer reloads the scan's state, on the queue too.
    ASSERT_TRUE(zarvo::test::waitForSignals(changed, 2));
    EXPECT_EQ(changed.size(), 2);
    EXPECT_FALSE(services.ranOnGuiThread);
}

// The rules come with the policy's event; the services' answer is read once, when the model is made.
TEST(ProtectionViewModelTest, policyRulesFollowThePolicyEvent)
{
    class CountingPolicy final : public NoProtectionServices
    {
    public:
        PolicyRules policyRules() override
        {
            ++reads;
            return { { QStringLiteral("firewall"), PolicyState::soft } };
        }
        int reads = 0;
    } services;
    ProtectionViewModel model(services);
    EXPECT_EQ(model.policyRules().value(QStringLiteral("firewall")), PolicyState::soft);
    QSignalSpy changed(&model, &ProtectionViewModel::policyChanged);

    // Names a different rule from the one the services answer with, so equality below proves that
    // the event replaces the old rules: "firewall" must be gone, not merged in.
    const PolicyRules pushed { { QStringLiteral("remote-desktop-blocking"), PolicyState::enforced } };
    model.apply(AppEvents::companyPolicyChanged { pushed });

    EXPECT_EQ(model.policyRules(), pushed);
    EXPECT_EQ(changed.size(), 1);
    // Still 1 after the event: the model took the rules it was given and did not ask the services
    // again.
    EXPECT_EQ(services.reads, 1);
}

} // namespace zarvo::test
