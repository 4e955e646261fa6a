#pragma once

#include "ZarvoClient/Core/AppEvent.h"
#include "ZarvoClient/Core/SecurityFinding.h"
#include "ZarvoClient/UI/Features/Protection/ProtectionError.h"
#include "ZarvoClient/UI/Features/Protection/ProtectionLists.h"
#include "ZarvoClient/UI/Features/Protection/ProtectionServices.h"
#include "ZarvoFoundation/SerialQueue.h"

#include <QObject>

#include <expected>
#include <functional>
#include <optional>

namespace zarvo {

// What the protection views show: the switches and the engine's state, the detections with their pages, the
// quarantined and trusted files, the file scanner's status, runs and findings, and the latest alerts. Lives on
// the GUI thread. Files are read on the model's own queue, their contents brought back to the GUI thread; actions
// that may block run there too and mark their row busy until the answer is back.
class ProtectionViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProtectionViewModel)

    Q_PROPERTY(QList<SecurityFinding> securityFindings READ securityFindings NOTIFY securityFindingsChanged)
    Q_PROPERTY(qsizetype detectionPage READ detectionPage NOTIFY rulesChanged)
    Q_PROPERTY(ScanStatus scanStatus READ scanStatus NOTIFY scanChanged)

public:
    static constexpr qsizetype findingsLimit = 200;

    explicit ProtectionViewModel(ProtectionServices& services, QObject* parent = nullptr);
    ~ProtectionViewModel() override;

    // The events the application model passes on.
    void apply(const AppEvent& event);
    // The latest alerts, newest first.
    const QList<SecurityFinding>& securityFindings() const { return m_securityFindings; }

    // The switches, the detections and the file lists. A view just made starts on the newest page, without earlier
    // failures.
    void openRules();
    // Reads them on the queue; rulesChanged follows on the GUI thread.
    void refreshRules();
    // The rule categories group after group, and the features.
    CategoryListModel& categories() { return m_categories; }
    CategoryListModel& features() { return m_features; }
    bool detectionActive() const { return m_detectionActive; }
    bool blockingActive() const { return false; }
    const QString& note() const { return m_note; }
    // The rules the company policy mandates, as its last change brought them.
    const PolicyRules& policyRules() const { return m_policyRules; }
    QMap<QString, QString> locallyUnavailable() const { return m_services.locallyUnavailable(); }
    // Whether libyara loaded, and the capability summary in note(): asking loads the library and reads the
    // settings, so both are read on the queue when a view asks for them (readCapability); unknown until then.
    const std::optional<bool>& signaturesLoaded() const { return m_signaturesLoaded; }
    // Nothing reads them at start: the library and its first compile would cost a launch several MB for a
    // window that may never show them. capabilityChanged follows on the GUI thread.
    void readCapability();
    const std::optional<QString>& applying() const { return m_applying; }
    qsizetype detectionPage() const { return m_detectionPage; }
    bool hasOlderDetections() const { return m_hasOlderDetections; }
    const QString& detectionsNote() const { return m_detectionsNote; }
    FindingListModel& detections() { return m_detections; }
    QuarantineListModel& quarantine() { return m_quarantine; }
    TrustListModel& trusted() { return m_trusted; }

    void setSwitch(const QString& id, bool on);
    void clearDetections();
    void showPage(qsizetype page);
    void resolveContainment(const SecurityFinding& finding, bool kill);
    void quarantineFinding(const SecurityFinding& finding);
    void keepFinding(const SecurityFinding& finding);
    void restoreFromQuarantine(const QString& id);
    void deleteFromQuarantine(const QString& id);
    void stopTrusting(const QString& sha256);

    // The file scanner. A view just made starts on the latest run, without earlier refusals and failures.
    void openScan();
    // Reads the scan's state on the queue; scanChanged follows on the GUI thread.
    void refreshScan();
    // The same, with scanChanged only when something changed.
    void pollScan();
    const ScanStatus& scanStatus() const { return m_scanStatus; }
    bool isStartingScan() const { return m_startingScan; }
    const QString& scanNotice() const { return m_scanNotice; }
    const QString& chosenRunID() const { return m_chosenRunID; }
    std::optional<ScanRun> chosenRun() const;
    FindingListModel& scanFindings() { return m_scanFindings; }
    ScanRunListModel& runs() { return m_runs; }

    void startScan(const QString& mode);
    void cancelScan();
    void actOnFinding(const SecurityFinding& finding, const QString& action);
    void chooseRun(const QString& id);
    // Back from a chosen run to the latest one.
    void leaveRun();
    // Removes every run with its findings; the view asks first.
    void clearRuns();
    void deleteRun(const QString& id);

    // Every action started so far has run and posted its answer (tests).
    void waitForWork();

signals:
    void securityFindingsChanged();
    // An alert arrived or the company policy changed.
    void securityAlertArrived();
    void policyChanged();
    // The rules side's state besides its lists.
    void rulesChanged();
    void scanChanged();
    // signaturesLoaded() or note() changed outside a rules refresh, which tells by rulesChanged.
    void capabilityChanged();

private:
    using Outcome = std::expected<void, ProtectionError>;
    struct RulesRead;
    struct CapabilityRead;
    // Whether anything changed.
    bool setCapability(const CapabilityRead& read);
    template <typename Model>
    void runForRow(Model& model, const QString& key, std::function<Outcome()> work, std::function<void()> after);
    struct ScanRead;
    // Runs `before` (a change to the records) and reads the scan's state on the queue.
    void readScan(std::function<void(ProtectionServices&)> before, bool onlyChanges);

    ProtectionServices& m_services;
    QList<SecurityFinding> m_securityFindings;
    PolicyRules m_policyRules;

    CategoryListModel m_categories;
    CategoryListModel m_features;
    bool m_detectionActive = false;
    std::optional<bool> m_signaturesLoaded;
    QString m_note;
    std::optional<QString> m_applying;
    qsizetype m_detectionPage = 0;
    bool m_hasOlderDetections = false;
    QString m_detectionsNote;
    FindingListModel m_detections;
    QuarantineListModel m_quarantine;
    TrustListModel m_trusted;

    ScanStatus m_scanStatus;
    bool m_startingScan = false;
    QString m_scanNotice;
    QString m_chosenRunID;
    FindingListModel m_scanFindings;
    ScanRunListModel m_runs;

    // Last: its jobs finish before anything above goes.
    SerialQueue m_work { "Protection.actions" };
};

} // namespace zarvo
