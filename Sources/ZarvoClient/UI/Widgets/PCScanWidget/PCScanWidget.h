#pragma once

#include "ZarvoClient/Core/SecurityFinding.h"
#include "ZarvoClient/Security/Protection/ScanRecords.h"
#include "ZarvoClient/UI/Widgets/ProtectionRulesWidget/BackgroundWork.h"

#include <QMap>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace zarvo {

class EndpointSecurity;
class PCScan;
class YaraEngine;

// Quick and full scans: the controls, the running scan's progress, the findings of the run in view with their
// decisions, and the previous runs. Polls the scanner once a second while shown and a scan runs.
class PCScanWidget final : public QWidget
{
    Q_OBJECT

public:
    PCScanWidget(PCScan& scan, EndpointSecurity& engine, const YaraEngine& yara, QWidget* parent = nullptr);

    void refresh();
    bool isPolling() const { return m_timer.isActive(); }
    // Every scanner call started so far has returned and its result arrived (tests).
    void waitForScannerCalls();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void startPolling();
    void poll();
    void startScan(const QString& mode);
    void act(const SecurityFinding& finding, const QString& action);
    void chooseRun(const QString& id);
    void rebuild();

    QWidget* controls(QWidget* parent);
    QWidget* progressBlock(QWidget* parent);
    QWidget* findingsArea(QWidget* parent);
    QWidget* findingRow(const SecurityFinding& finding, QWidget* parent);
    QWidget* runHistory(QWidget* parent);
    std::optional<ScanRun> chosenRun() const;

    PCScan& m_scan;
    EndpointSecurity& m_engine;
    const YaraEngine& m_yara;

    ScanStatus m_status;
    QList<SecurityFinding> m_findings;
    QList<ScanRun> m_runs;
    QString m_selectedRunID;
    QTimer m_timer;

    bool m_starting = false;
    QString m_notice;
    QSet<QString> m_busyFindings;
    QMap<QString, QString> m_findingFailures;

    QVBoxLayout* m_root = nullptr;
    QWidget* m_content = nullptr;
    BackgroundWork m_work { *this };
};

} // namespace zarvo
