#include "ZarvoClient/UI/Features/Protection/ProtectionViewModel.h"

#include "ZarvoClient/UI/Features/Protection/ProtectionPaging.h"
#include "ZarvoFoundation/MainThread.h"
#include "ZarvoFoundation/OffMain.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace zarvo {

namespace {

constexpr int switchDelayMs = 100;

template <typename Value>
std::expected<void, ProtectionError> outcomeOf(const std::expected<Value, OperationError>& done)
{
    if (done)
        return {};
    return std::unexpected(ProtectionError::from(done.error()));
}

std::expected<void, ProtectionError> outcomeOf(bool done, ProtectionError::Code failure)
{
    if (done)
        return {};
    return std::unexpected(ProtectionError { failure, std::nullopt });
}

} // namespace

ProtectionViewModel::ProtectionViewModel(ProtectionServices& services, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_policyRules(services.policyRules())
{
}

ProtectionViewModel::~ProtectionViewModel() = default;

void ProtectionViewModel::apply(const AppEvent& event)
{
    if (const auto* alert = std::get_if<AppEvents::securityAlert>(&event)) {
        QList<SecurityFinding> findings = m_securityFindings;
        findings.removeIf([&](const SecurityFinding& listed) { return listed.id == alert->finding.id; });
        findings.prepend(alert->finding);
        if (findings.size() > findingsLimit)
            findings.removeLast();
        if (findings != m_securityFindings) {
            m_securityFindings = findings;
            emit securityFindingsChanged();
        }
        emit securityAlertArrived();
    } else if (const auto* policy = std::get_if<AppEvents::companyPolicyChanged>(&event)) {
        m_policyRules = policy->rules;
        emit policyChanged();
    }
}

void ProtectionViewModel::openRules()
{
    m_detectionPage = 0;
    m_detectionsNote.clear();
    m_detections.clearFailures();
    m_quarantine.clearFailures();
    m_trusted.clearFailures();
}

struct ProtectionViewModel::CapabilityRead
{
    bool signaturesLoaded = false;
    QString note;

    static CapabilityRead from(ProtectionServices& services)
    {
        return { .signaturesLoaded = services.signaturesLoaded(), .note = services.capabilitySummary() };
    }
};

void ProtectionViewModel::readCapability()
{
    ProtectionServices& services = m_services;
    offMain(
        this, m_work, [&services] { return CapabilityRead::from(services); },
        [this](const CapabilityRead& read) {
            if (setCapability(read))
                emit capabilityChanged();
        });
}

bool ProtectionViewModel::setCapability(const CapabilityRead& read)
{
    if (m_signaturesLoaded == read.signaturesLoaded && m_note == read.note)
        return false;
    m_signaturesLoaded = read.signaturesLoaded;
    m_note = read.note;
    return true;
}

// The settings, the detection history and the quarantine's records are files: they are read on the queue.
struct ProtectionViewModel::RulesRead
{
    QList<ProtectionCategory> categories;
    QList<ProtectionCategory> features;
    bool detectionActive = false;
    CapabilityRead capability;
    ProtectionRules::DetectionPage page;
    QList<QuarantineEntry> quarantined;
    QList<TrustEntry> trusted;
};

void ProtectionViewModel::refreshRules()
{
    ProtectionServices& services = m_services;
    offMain(
        this, m_work,
        [&services, page = m_detectionPage] {
            return RulesRead {
                .categories = ProtectionRules::grouped(services.categories()),
                .features = services.features(),
                .detectionActive = services.monitorRunning(),
                .capability = CapabilityRead::from(services),
                .page = ProtectionRules::loadPage(
                    page, [&services](qsizetype offset, qsizetype limit) { return services.history(offset, limit); }),
                .quarantined = services.quarantined(),
                .trusted = services.trusted(),
            };
        },
        [this](const RulesRead& read) {
            m_categories.setRows(read.categories);
            m_features.setRows(read.features);
            m_detectionActive = read.detectionActive;
            setCapability(read.capability);
            m_detectionPage = read.page.page;
            m_hasOlderDetections = read.page.hasOlder;
            m_detections.setRows(read.page.detections);
            m_quarantine.setRows(read.quarantined);
            m_trusted.setRows(read.trusted);
            emit rulesChanged();
        });
}

void ProtectionViewModel::setSwitch(const QString& id, bool on)
{
    m_applying = id;
    emit rulesChanged();
    // A moment for the switches to show they wait, so a quick second click cannot race the first.
    QTimer::singleShot(switchDelayMs, this, [this, id, on] {
        ProtectionServices& services = m_services;
        offMain(
            this, m_work, [&services, id, on] { return services.setEnabled(id, on); },
            [this](bool) {
                m_applying.reset();
                refreshRules();
            });
    });
}

void ProtectionViewModel::clearDetections()
{
    ProtectionServices& services = m_services;
    offMain(
        this, m_work,
        [&services] {
            services.clearHistory();
            return services.history(0, ProtectionRules::pageSize + 1).size();
        },
        [this](qsizetype held) {
            m_detectionPage = 0;
            m_detectionsNote = held > 0 ? ProtectionRules::heldFindingsNote(held) : QString();
            refreshRules();
        });
}

void ProtectionViewModel::showPage(qsizetype page)
{
    m_detectionPage = std::max<qsizetype>(page, 0);
    m_detectionsNote.clear();
    refreshRules();
}

template <typename Model>
void ProtectionViewModel::runForRow(
    Model& model, const QString& key, std::function<Outcome()> work, std::function<void()> after)
{
    model.setBusy(key, true);
    model.setFailure(key, {});
    m_work.async([work = std::move(work), after = std::move(after), model = QPointer<QObject>(&model), key,
                     self = QPointer(this)] {
        Outcome outcome = work();
        runOnMainThread([outcome = std::move(outcome), after, model, key, self] {
            if (!self || !model)
                return;
            auto& rows = static_cast<Model&>(*model);
            rows.setBusy(key, false);
            if (!outcome)
                rows.setFailure(key, outcome.error().description());
            after();
        });
    });
}

void ProtectionViewModel::resolveContainment(const SecurityFinding& finding, bool kill)
{
    ProtectionServices& services = m_services;
    const auto failure = kill ? ProtectionError::Code::processNotEnded : ProtectionError::Code::processNotResumed;
    runForRow(
        m_detections, finding.id,
        [&services, id = finding.id, kill, failure] {
            return outcomeOf(services.resolveContainment(id, kill), failure);
        },
        [this] { refreshRules(); });
}

void ProtectionViewModel::quarantineFinding(const SecurityFinding& finding)
{
    ProtectionServices& services = m_services;
    runForRow(
        m_detections, finding.id, [&services, finding] { return outcomeOf(services.quarantine(finding)); },
        [this] { refreshRules(); });
}

void ProtectionViewModel::keepFinding(const SecurityFinding& finding)
{
    ProtectionServices& services = m_services;
    runForRow(
        m_detections, finding.id, [&services, finding] { return outcomeOf(services.trust(finding)); },
        [this] { refreshRules(); });
}

void ProtectionViewModel::restoreFromQuarantine(const QString& id)
{
    ProtectionServices& services = m_services;
    runForRow(
        m_quarantine, id, [&services, id] { return outcomeOf(services.restoreFromQuarantine(id)); },
        [this] { refreshRules(); });
}

void ProtectionViewModel::deleteFromQuarantine(const QString& id)
{
    ProtectionServices& services = m_services;
    runForRow(
        m_quarantine, id, [&services, id] { return outcomeOf(services.deleteFromQuarantine(id)); },
        [this] { refreshRules(); });
}

void ProtectionViewModel::stopTrusting(const QString& sha256)
{
    ProtectionServices& services = m_services;
    runForRow(
        m_trusted, sha256,
        [&services, sha256] { return outcomeOf(services.untrust(sha256), ProtectionError::Code::notTrusted); },
        [this] { refreshRules(); });
}

// The scan's status, runs and findings are files: they are read on the queue, for the run chosen when asked.
struct ProtectionViewModel::ScanRead
{
    QString chosenRunID;
    ScanStatus status;
    QList<ScanRun> runs;
    QList<SecurityFinding> findings;
};

void ProtectionViewModel::readScan(std::function<void(ProtectionServices&)> before, bool onlyChanges)
{
    ProtectionServices& services = m_services;
    offMain(
        this, m_work,
        [&services, before = std::move(before), chosen = m_chosenRunID] {
            if (before)
                before(services);
            const ScanStatus status = services.scanStatus();
            const QString inView = ScanRules::runInView(chosen, status);
            ScanRead read {
                .chosenRunID = chosen,
                .status = status,
                .runs = services.recentRuns(ScanRules::runsLoaded),
                .findings = inView.isEmpty() ? QList<SecurityFinding>()
                                             : services.scanResults(inView, 0, ScanRules::findingsShown),
            };
            return read;
        },
        [this, onlyChanges](const ScanRead& read) {
            // Read for a run no longer chosen: the read for the one chosen since follows.
            if (read.chosenRunID != m_chosenRunID)
                return;
            const bool changed
                = read.status != m_scanStatus || read.findings != m_scanFindings.rows() || read.runs != m_runs.rows();
            m_scanStatus = read.status;
            m_runs.setRows(read.runs);
            m_scanFindings.setRows(read.findings);
            if (changed || !onlyChanges)
                emit scanChanged();
        });
}

void ProtectionViewModel::openScan()
{
    readCapability();
    m_chosenRunID.clear();
    m_scanNotice.clear();
    m_scanFindings.clearFailures();
}

void ProtectionViewModel::refreshScan()
{
    readScan({}, false);
}

void ProtectionViewModel::pollScan()
{
    readScan({}, true);
}

std::optional<ScanRun> ProtectionViewModel::chosenRun() const
{
    if (m_chosenRunID.isEmpty())
        return std::nullopt;
    if (const int row = m_runs.rowOf(m_chosenRunID); row >= 0)
        return m_runs.rowAt(row);
    return std::nullopt;
}

void ProtectionViewModel::startScan(const QString& mode)
{
    m_startingScan = true;
    m_scanNotice.clear();
    emit scanChanged();
    ProtectionServices& services = m_services;
    m_work.async([&services, mode, self = QPointer(this)] {
        const auto started = services.startScan(mode);
        const QString refusal = started ? QString() : ProtectionError::from(started.error()).description();
        runOnMainThread([refusal, self] {
            if (!self)
                return;
            self->m_startingScan = false;
            self->m_scanNotice = refusal;
            self->m_scanFindings.setRows({});
            self->refreshScan();
        });
    });
}

void ProtectionViewModel::cancelScan()
{
    m_services.cancelScan();
}

void ProtectionViewModel::actOnFinding(const SecurityFinding& finding, const QString& action)
{
    ProtectionServices& services = m_services;
    runForRow(
        m_scanFindings, finding.id,
        [&services, id = finding.id, action] { return outcomeOf(services.actOnFinding(id, action)); },
        [this] { refreshScan(); });
}

void ProtectionViewModel::chooseRun(const QString& id)
{
    m_chosenRunID = id;
    refreshScan();
}

void ProtectionViewModel::leaveRun()
{
    m_chosenRunID.clear();
    refreshScan();
}

void ProtectionViewModel::clearRuns()
{
    m_chosenRunID.clear();
    readScan([](ProtectionServices& services) { services.clearRuns(); }, false);
}

void ProtectionViewModel::deleteRun(const QString& id)
{
    readScan([id](ProtectionServices& services) { services.deleteRun(id); }, false);
}

void ProtectionViewModel::waitForWork()
{
    m_work.drain();
}

} // namespace zarvo
