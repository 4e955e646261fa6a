#pragma once

#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Core/SecurityFinding.h"
#include "ZarvoClient/Security/Policy/ProtectionCatalog.h"
#include "ZarvoClient/Security/Protection/RemedyRecords.h"
#include "ZarvoClient/UI/Widgets/ProtectionRulesWidget/BackgroundWork.h"

#include <QMap>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace zarvo {

class CompanyPolicy;
class EndpointSecurity;
class YaraEngine;

// The protection switches with their status pills and capability banner, the detections with their decisions,
// and the quarantined and trusted files. Loads from the engine each time it is shown and on security alerts
// (newest page only) and policy changes while shown.
class ProtectionRulesWidget final : public QWidget
{
    Q_OBJECT

public:
    ProtectionRulesWidget(
        EndpointSecurity& engine, const CompanyPolicy& policy, const YaraEngine& yara, QWidget* parent = nullptr);

    void refresh();

    qsizetype detectionPage() const { return m_detectionPage; }
    // Every engine call started so far has returned and its result arrived (tests).
    void waitForEngineCalls();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // A row's engine call off the GUI thread; its text, when any, is the failure to show under the row.
    void runForRow(const QString& rowKey, std::function<std::optional<QString>()> work);
    void apply(const QString& id, bool on);
    void clearDetections();
    void showPage(qsizetype page);
    void rebuild();

    QWidget* statusLine(QWidget* parent);
    QWidget* toggleRow(const ProtectionCategory& category, QWidget* parent);
    QWidget* detectionsSection(QWidget* parent);
    QWidget* detectionRow(const SecurityFinding& finding, QWidget* parent);
    QWidget* quarantineSection(QWidget* parent);
    QWidget* trustedSection(QWidget* parent);
    QWidget* fileRow(const QString& key, const QString& name, const QString& path, QWidget* parent);

    EndpointSecurity& m_engine;
    const CompanyPolicy& m_policy;
    const YaraEngine& m_yara;

    QList<ProtectionCategory> m_categories;
    QList<ProtectionCategory> m_features;
    bool m_detectionActive = false;
    bool m_blockingActive = false;
    QString m_note;
    std::optional<QString> m_applying;
    QList<SecurityFinding> m_detections;
    QList<QuarantineEntry> m_quarantine;
    QList<TrustEntry> m_trusted;
    qsizetype m_detectionPage = 0;
    bool m_hasOlderDetections = false;
    std::optional<QString> m_expandedDetection;

    // Rows whose engine call is out, failures per row, and the quarantine row asking to delete for good.
    QSet<QString> m_busyRows;
    QMap<QString, QString> m_rowFailures;
    std::optional<QString> m_confirmingDelete;
    QString m_detectionsNote;

    QVBoxLayout* m_root = nullptr;
    QWidget* m_top = nullptr;
    QScrollArea* m_scroll = nullptr;
    EventBus::Subscription m_events;
    BackgroundWork m_work { *this };
};

} // namespace zarvo
