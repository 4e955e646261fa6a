#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace zarvo {

class ModelRowsView;
class ProtectionViewModel;

// Quick and full scans: the controls, the running scan's progress, the findings of the run in view with their
// decisions, and the previous runs. Polls the scanner once a second while shown and a scan runs.
class PCScanWidget final : public QWidget
{
    Q_OBJECT

public:
    explicit PCScanWidget(ProtectionViewModel& model, QWidget* parent = nullptr);

    void refresh();
    bool isPolling() const { return m_timer.isActive(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void poll();
    void showScan();
    void updateHistory();
    // False when none of them is usable yet.
    bool focusFirstControl();
    // Where the keyboard goes when the control it was on went with a change: see showScan.
    void refocus(const QString& gone, const QString& chosenBefore);
    // Focuses the control and scrolls it into view; false without one.
    bool focusInView(QWidget* control);

    QWidget* controls(QWidget* parent);
    QWidget* progressBlock(QWidget* parent);
    QWidget* emptyFindings(QWidget* parent);
    QWidget* findingRow(int row, QWidget* parent);
    QWidget* runHistory(bool chosen, QWidget* parent);
    QWidget* runRow(int row, QWidget* parent);

    ProtectionViewModel& m_model;
    QTimer m_timer;

    QVBoxLayout* m_root = nullptr;
    QWidget* m_top = nullptr;
    QWidget* m_empty = nullptr;
    QScrollArea* m_findings = nullptr;
    QVBoxLayout* m_findingsColumn = nullptr;
    QLabel* m_more = nullptr;
    QWidget* m_history = nullptr;
    // Whether the history in place shows a chosen run.
    bool m_historyChosen = false;
    // The run whose results show, empty for the latest scan.
    QString m_chosenShown;
    // The focus was on the scan buttons while none was usable.
    bool m_controlsOweFocus = false;
    // ... and a scan was starting then.
    bool m_scanOwesFocus = false;
};

} // namespace zarvo
