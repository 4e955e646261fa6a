/*
 * Provides a ProtectionServices with no engine behind it, for views that need one but not its
 * results. Queries return default-made values, bool actions return false, and actions that return
 * an expected carry the notFound error made by refused(). It keeps no state, so no call affects a
 * later one.
 */
#pragma once

#include "ZarvoClient/UI/Features/Protection/ProtectionServices.h"

namespace zarvo::test {

// Protection with nothing installed: empty lists, and every action refused.
class NoProtectionServices : public ProtectionServices
{
public:
    QList<ProtectionCategory> categories() override { return {}; }
    QList<ProtectionCategory> features() override { return {}; }
    bool monitorRunning() override { return false; }
    QString capabilitySummary() override { return {}; }
    bool setEnabled(const QString&, bool) override { return false; }
    QList<SecurityFinding> history(qsizetype, qsizetype) override { return {}; }
    // Has no result to refuse with, so the call simply changes nothing, as with cancelScan() and
    // clearRuns().
    void clearHistory() override { }
    bool resolveContainment(const QString&, bool) override { return false; }
    std::expected<QString, OperationError> quarantine(const SecurityFinding&) override { return refused(); }
    std::expected<void, OperationError> restoreFromQuarantine(const QString&) override { return refusedVoid(); }
    std::expected<void, OperationError> deleteFromQuarantine(const QString&) override { return refusedVoid(); }
    QList<QuarantineEntry> quarantined() override { return {}; }
    std::expected<QString, OperationError> trust(const SecurityFinding&) override { return refused(); }
    bool untrust(const QString&) override { return false; }
    QList<TrustEntry> trusted() override { return {}; }
    PolicyRules policyRules() override { return {}; }
    QMap<QString, QString> locallyUnavailable() override { return {}; }
    // A view that asks is told the signature library is absent, in line with startScan() being
    // refused.
    bool signaturesLoaded() override { return false; }
    std::expected<QString, OperationError> startScan(const QString&) override { return refused(); }
    void cancelScan() override { }
    ScanStatus scanStatus() override { return {}; }
    QList<SecurityFinding> scanResults(const QString&, qsizetype, qsizetype) override { return {}; }
    std::expected<QString, OperationError> actOnFinding(const QString&, const QString&) override { return refused(); }
    bool deleteRun(const QString&) override { return false; }
    QList<ScanRun> recentRuns(qsizetype) override { return {}; }
    void clearRuns() override { }

protected:
    // Returns the bare std::unexpected, which converts to an expected of any value type with this
    // error. One helper therefore serves all the actions that return a QString.
    static std::unexpected<OperationError> refused()
    {
        return std::unexpected(OperationError(OperationError::Code::notFound));
    }
    // The same refusal already turned into the void form, for actions that have no value to give
    // on success.
    static std::expected<void, OperationError> refusedVoid() { return refused(); }
};

} // namespace zarvo::test
