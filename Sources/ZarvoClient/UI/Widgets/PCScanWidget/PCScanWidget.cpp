/*
 * Shows the scanner's state as a panel that is thrown away and drawn again. refresh and poll copy
 * the status, the recent runs and the findings of the run in view into fields, and rebuild makes
 * new child widgets from those fields. Starting a scan and deciding on a finding may block, so
 * they run through m_work and come back to the view's thread to update the fields and refresh. A
 * one-second timer drives poll while a scan runs. Handlers therefore change fields or the scanner
 * first and redraw afterwards.
 */
#include "ZarvoClient/UI/Widgets/PCScanWidget/PCScanWidget.h"

#include "ZarvoClient/Security/Protection/EndpointSecurity.h"
#include "ZarvoClient/Security/Protection/PCScan.h"
#include "ZarvoClient/Security/Protection/YaraEngine.h"
#include "ZarvoClient/UI/Components/Format.h"
#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Widgets/PCScanWidget/ScanRules.h"
#include "ZarvoClient/UI/Widgets/ProtectionRulesWidget/DetectionBadge.h"
#include "ZarvoClient/UI/Widgets/ProtectionRulesWidget/ProtectionRules.h"
#include "ZarvoPlatform/FileReveal.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace zarvo {

using namespace ViewParts;
using namespace std::chrono_literals;

PCScanWidget::PCScanWidget(PCScan& scan, EndpointSecurity& engine, const YaraEngine& yara, QWidget* parent)
    : QWidget(parent)
    , m_scan(scan)
    , m_engine(engine)
    , m_yara(yara)
{
    setObjectName(QStringLiteral("pcScanWidget"));
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);
    m_timer.setInterval(1s);
    connect(&m_timer, &QTimer::timeout, this, &PCScanWidget::poll);
    // Draws from the default field values; the scanner's status, runs and findings are first read
    // by refresh.
    rebuild();
}

// The refresh comes first so that the panel does not show old data until the first tick a second
// later. The timer starts even when no scan is running, because the first poll then stops it.
void PCScanWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
    startPolling();
}

// Stops the polling, not the scan. Calls already handed to m_work still deliver their results,
// which is needed to take findings out of m_busyFindings and to reset m_starting.
void PCScanWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void PCScanWidget::waitForScannerCalls()
{
    m_work.waitForCalls();
}

// Reads everything again and redraws without comparing, unlike poll, because callers have also
// changed fields that poll does not compare, such as the notice or the busy findings. The run in
// view is worked out from the selection and the status just read, so the status must come first.
// With no run in view the findings are emptied without asking the scanner.
void PCScanWidget::refresh()
{
    m_status = m_scan.currentStatus();
    m_runs = m_scan.recentRuns(ScanRules::runsLoaded);
    const QString inView = ScanRules::runInView(m_selectedRunID, m_status);
    m_findings = inView.isEmpty() ? QList<SecurityFinding>() : m_scan.results(inView, 0, ScanRules::findingsShown);
    rebuild();
}

void PCScanWidget::startPolling()
{
    m_timer.start();
}

// Keeps copies of the three fields, reads them again and redraws only if one differs.
void PCScanWidget::poll()
{
    const ScanStatus before = m_status;
    const QList<SecurityFinding> findingsBefore = m_findings;
    const QList<ScanRun> runsBefore = m_runs;
    m_status = m_scan.currentStatus();
    m_runs = m_scan.recentRuns(ScanRules::runsLoaded);
    const QString inView = ScanRules::runInView(m_selectedRunID, m_status);
    m_findings = inView.isEmpty() ? QList<SecurityFinding>() : m_scan.results(inView, 0, ScanRules::findingsShown);
    // Unchanged ticks leave the view alone, so an open menu survives them.
    if (m_status != before || m_findings != findingsBefore || m_runs != runsBefore)
        rebuild();
    // Checked after the redraw, so the tick that first sees the scan ended still shows its final
    // status and findings before the timer stops.
    if (!ScanRules::isRunning(m_status))
        m_timer.stop();
}

// m_starting disables both scan buttons until the scanner has answered, so a second click cannot
// ask for another scan meanwhile. The call runs on a pool thread and therefore captures the
// scanner and a copy of the mode, not the widget; the fields are touched only in the second
// function, which runs on the view's thread.
void PCScanWidget::startScan(const QString& mode)
{
    m_starting = true;
    m_notice.clear();
    rebuild();
    PCScan& scan = m_scan;
    m_work.run<std::optional<QString>>(
        [&scan, mode]() -> std::optional<QString> {
            const auto started = scan.start(mode);
            return started ? std::nullopt : std::optional(started.error().description());
        },
        [this](std::optional<QString> refusal) {
            m_starting = false;
            // A refusal becomes the notice under the controls and stays there until the next start
            // clears it. A successful start gives an empty string, for which rebuild adds no
            // label.
            m_notice = refusal.value_or(QString());
            m_findings.clear();
            refresh();
            startPolling();
        });
}

// Marks the finding busy, which disables its menu, and removes the failure of an earlier try
// before the call goes to the pool. Both are keyed by the finding's id and not held in its row,
// because rows are replaced on each rebuild. The id is copied into both functions, as the
// referenced finding may be gone when they run. A failure is stored for the row to show, and the
// refresh picks up the new decision.
void PCScanWidget::act(const SecurityFinding& finding, const QString& action)
{
    m_busyFindings.insert(finding.id);
    m_findingFailures.remove(finding.id);
    rebuild();
    PCScan& scan = m_scan;
    m_work.run<std::optional<QString>>(
        [&scan, id = finding.id, action]() -> std::optional<QString> {
            const auto done = scan.act(id, action);
            return done ? std::nullopt : std::optional(done.error().description());
        },
        [this, id = finding.id](std::optional<QString> failure) {
            m_busyFindings.remove(id);
            if (failure)
                m_findingFailures.insert(id, *failure);
            refresh();
        });
}

// Reads just the findings of the chosen run; the status and the list of runs stay as last read.
// Setting the selection also switches runHistory to its short form, with the header alone.
void PCScanWidget::chooseRun(const QString& id)
{
    m_selectedRunID = id;
    m_findings = m_scan.results(id, 0, ScanRules::findingsShown);
    rebuild();
}

// Gives none both when nothing is selected and when the selected id is not among the loaded runs.
// findingsArea then takes its total from the current status.
std::optional<ScanRun> PCScanWidget::chosenRun() const
{
    if (m_selectedRunID.isEmpty())
        return std::nullopt;
    for (const ScanRun& run : m_runs) {
        if (run.id == m_selectedRunID)
            return run;
    }
    return std::nullopt;
}

// Replaces the whole content, so no pointer to a child may be kept across a call. State that has
// to survive, such as busy findings, failures and the selection, lives in fields.
void PCScanWidget::rebuild()
{
    if (m_content) {
        // Out of the tree at once; deleted later, since a button of it may be what asked for the rebuild.
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("scanContent"));
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(controls(m_content));
    if (!m_notice.isEmpty()) {
        QLabel* notice = text(m_notice, 9, Theme::warning(), m_content, QStringLiteral("scanNotice"));
        notice->setWordWrap(true);
        notice->setContentsMargins(12, 0, 12, 6);
        column->addWidget(notice);
    }
    if (ScanRules::isRunning(m_status))
        column->addWidget(progressBlock(m_content));
    // The stretch of 1 gives the findings the spare height, so the controls stay at the top and
    // the history at the bottom.
    column->addWidget(findingsArea(m_content), 1);
    if (!m_runs.isEmpty()) {
        column->addWidget(divider(m_content));
        column->addWidget(runHistory(m_content));
    }
    m_root->addWidget(m_content);
}

// A running scan offers Cancel alone. Otherwise both scan buttons appear, usable only when the
// YARA engine is loaded and no start is waiting for its answer. When the engine is not loaded, a
// warning symbol carries the capability summary as its tooltip, whether or not a scan is running.
QWidget* PCScanWidget::controls(QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("scanControls"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 8, 12, 8);
    line->setSpacing(8);
    const bool loaded = m_yara.isLoaded();
    if (ScanRules::isRunning(m_status)) {
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), row);
        cancel->setObjectName(QStringLiteral("cancelScan"));
        // Does not redraw by itself; the changed status appears with a later poll.
        connect(cancel, &QPushButton::clicked, this, [this] { m_scan.cancel(); });
        line->addWidget(cancel);
    } else {
        auto* quick = new QPushButton(QStringLiteral("Quick scan"), row);
        quick->setObjectName(QStringLiteral("quickScan"));
        quick->setDefault(true);
        auto* full = new QPushButton(QStringLiteral("Full scan"), row);
        full->setObjectName(QStringLiteral("fullScan"));
        for (QPushButton* button : { quick, full })
            button->setEnabled(loaded && !m_starting);
        connect(quick, &QPushButton::clicked, this, [this] { startScan(QStringLiteral("quick")); });
        connect(full, &QPushButton::clicked, this, [this] { startScan(QStringLiteral("full")); });
        line->addWidget(quick);
        line->addWidget(full);
    }
    line->addStretch();
    if (!loaded) {
        auto* warning = new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), Theme::warning(), 11, row);
        warning->setObjectName(QStringLiteral("yaraMissing"));
        warning->setToolTip(m_engine.capabilitySummary());
        line->addWidget(warning);
    }
    return row;
}

QWidget* PCScanWidget::progressBlock(QWidget* parent)
{
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("scanProgress"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(12, 0, 12, 8);
    column->setSpacing(4);
    auto* bar = new QProgressBar(block);
    bar->setObjectName(QStringLiteral("scanBar"));
    bar->setTextVisible(false);
    bar->setRange(0, 1000);
    // The fraction is scaled to thousandths so the bar moves in finer steps than whole percents.
    // The cast cuts instead of rounding: 0.4 becomes 400 and 0.9996 becomes 999, so the bar is not
    // full before the fraction reaches 1.
    bar->setValue(int(ScanRules::progress(m_status) * 1000));
    bar->setFixedHeight(6);
    column->addWidget(bar);
    auto* numbers = new QHBoxLayout;
    QLabel* counter
        = text(ScanRules::counter(m_status), 9, Theme::textSecondary(), block, QStringLiteral("scanCounter"));
    QFont mono = counter->font();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("monospace"));
    counter->setFont(mono);
    numbers->addWidget(counter);
    numbers->addStretch();
    // An empty text means there is no estimate to show, and the label is left out.
    const QString left = ScanRules::timeLeft(m_status.etaSeconds);
    if (!left.isEmpty())
        numbers->addWidget(text(left, 9, Theme::textSecondary(), block, QStringLiteral("scanTimeLeft")));
    column->addLayout(numbers);
    column->addWidget(elided(ProtectionRules::lastComponent(m_status.currentPath), Qt::ElideMiddle, 9,
        Theme::textTertiary(), block, QStringLiteral("scanCurrentFile")));
    return block;
}

// Returns either a centred message, chosen from the status and the selected run, or a scrolling
// list of rows.
QWidget* PCScanWidget::findingsArea(QWidget* parent)
{
    if (m_findings.isEmpty()) {
        const ScanRules::EmptyState empty = ScanRules::emptyFindings(m_status, chosenRun());
        auto* area = new QWidget(parent);
        area->setObjectName(QStringLiteral("findingsEmpty"));
        auto* column = new QVBoxLayout(area);
        column->setContentsMargins(20, 20, 20, 20);
        column->setSpacing(6);
        column->addStretch();
        column->addWidget(new SymbolView(empty.symbol, empty.colour, 20, area), 0, Qt::AlignHCenter);
        QLabel* label = text(empty.text, 11, Theme::textSecondary(), area, QStringLiteral("findingsEmptyText"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        column->addWidget(label);
        column->addStretch();
        return area;
    }
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("findings"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    // Has no parent until setWidget hands it to the scroll area, which then owns it.
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(5);
    for (const SecurityFinding& finding : m_findings)
        column->addWidget(findingRow(finding, list));
    const std::optional<ScanRun> chosen = chosenRun();
    // The list holds no more than ScanRules::findingsShown rows, so the full count has to come
    // from the run's record or, with no run chosen, from the status. With 250 found and 100
    // loaded, moreFindings is given 250 and 100 and decides whether a closing line is needed.
    const qint64 total = chosen ? chosen->findingsCount : m_status.findingsCount;
    if (const auto more = ScanRules::moreFindings(total, m_findings.size())) {
        QLabel* label = text(*more, 9, Theme::textTertiary(), list, QStringLiteral("moreFindings"));
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
    }
    column->addStretch();
    scroll->setWidget(list);
    // Must follow setWidget, which turns the background fill on.
    list->setAutoFillBackground(false);
    return scroll;
}

// Builds one finding as a card with a severity dot, the texts and, at the right, either a badge or
// the action menu. A stored failure goes below them across the full width.
QWidget* PCScanWidget::findingRow(const SecurityFinding& finding, QWidget* parent)
{
    QWidget* row = surface(parent, QStringLiteral("finding-") + finding.id, 8);
    // A vertical maximum keeps the card at its natural height, so spare room goes to the stretch
    // at the end of the list and not into the cards.
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* outer = new QVBoxLayout(row);
    outer->setContentsMargins(9, 9, 9, 9);
    outer->setSpacing(3);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* dotColumn = new QVBoxLayout;
    dotColumn->setContentsMargins(0, 4, 0, 0);
    dotColumn->addWidget(dot(Theme::severityColor(finding.severity), 6, row));
    dotColumn->addStretch();
    line->addLayout(dotColumn);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    QLabel* name = text(finding.fileName, 11, Theme::textPrimary(), row, QStringLiteral("findingFile"), QFont::Medium);
    // Ignoring the width hint stops a long file name from making the list wider than the view,
    // where it would be out of reach because the horizontal scroll bar is off.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(name);
    QLabel* desc = text(finding.desc, 9, Theme::textSecondary(), row, QStringLiteral("findingDesc"));
    desc->setWordWrap(true);
    // Limits the wrapped description to two lines: a line spacing of 12 gives a height of 24.
    desc->setMaximumHeight(desc->fontMetrics().lineSpacing() * 2);
    desc->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    texts->addWidget(desc);
    texts->addStretch();
    line->addLayout(texts, 1);
    // A decided finding shows its outcome and offers no further actions.
    if (ProtectionRules::isDecided(finding)) {
        const DetectionBadge::Resolution badge = DetectionBadge::resolution(finding.action);
        line->addWidget(capsule(badge.label, 8, badge.colour, 0.16, row, QStringLiteral("badge")), 0, Qt::AlignTop);
    } else {
        QToolButton* menuButton = symbolButton(QStringLiteral("ellipsis"), Theme::textSecondary(), 10, row,
            QStringLiteral("findingMenu"), QStringLiteral("Actions"));
        menuButton->setFixedWidth(20);
        menuButton->setEnabled(!m_busyFindings.contains(finding.id));
        // The finding is captured by value because a poll may replace m_findings while the menu is
        // open.
        connect(menuButton, &QToolButton::clicked, this, [this, menuButton, finding] {
            // Owned by the widget and opened without a nested loop, so a rebuild cannot pull it away.
            auto* menu = new QMenu(this);
            menu->setObjectName(QStringLiteral("findingActions"));
            // The menu's parent is this widget, so without this each click would leave another
            // closed menu behind until the widget is destroyed.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->addAction(
                QStringLiteral("Quarantine"), this, [this, finding] { act(finding, QStringLiteral("quarantine")); });
            menu->addAction(
                QStringLiteral("Mark as safe"), this, [this, finding] { act(finding, QStringLiteral("trust")); });
            menu->addAction(
                QStringLiteral("Ignore"), this, [this, finding] { act(finding, QStringLiteral("ignore")); });
            menu->addSeparator();
            menu->addAction(
                QStringLiteral("Show in file manager"), this, [path = finding.filePath] { FileReveal::reveal(path); });
            // The point (0, height) is the button's lower left corner, so the menu opens just
            // below it.
            menu->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
        });
        line->addWidget(menuButton, 0, Qt::AlignTop);
    }
    outer->addLayout(line);
    if (m_findingFailures.contains(finding.id)) {
        QLabel* failure
            = text(m_findingFailures.value(finding.id), 9, Theme::danger(), row, QStringLiteral("findingFailure"));
        failure->setWordWrap(true);
        outer->addWidget(failure);
    }
    return row;
}

// Has two forms. With a run selected it is a header whose button leads back; with none selected
// the button clears the history and the runs are listed below.
QWidget* PCScanWidget::runHistory(QWidget* parent)
{
    const bool chosen = !m_selectedRunID.isEmpty();
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("runHistory"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(12, 6, 12, 6);
    column->setSpacing(5);
    auto* header = new QHBoxLayout;
    header->addWidget(text(ScanRules::historyTitle(chosen), 9, Theme::textSecondary(), block,
        QStringLiteral("historyTitle"), QFont::DemiBold));
    header->addStretch();
    QPushButton* action = miniButton(ScanRules::historyButton(chosen), block, QStringLiteral("historyAction"));
    // Uses the form that was on screen when the button was made. Only the unselected form deletes
    // runs; in the other the click just drops the selection, and refresh returns to the run that
    // the status calls for.
    connect(action, &QPushButton::clicked, this, [this, chosen] {
        if (!chosen)
            m_scan.clearRuns();
        m_selectedRunID.clear();
        refresh();
    });
    header->addWidget(action);
    column->addLayout(header);
    if (chosen)
        return block;
    // m_runs may hold more runs than are listed, since runsLoaded and historyLines are separate
    // limits.
    for (const ScanRun& run : m_runs.mid(0, ScanRules::historyLines)) {
        auto* line = new QWidget(block);
        line->setObjectName(QStringLiteral("run-") + run.id);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 1, 0, 1);
        row->setSpacing(5);
        auto* choose = new QPushButton(line);
        choose->setObjectName(QStringLiteral("chooseRun"));
        choose->setFlat(true);
        auto* label = new QHBoxLayout(choose);
        label->setContentsMargins(0, 0, 0, 0);
        label->setSpacing(5);
        label->addWidget(text(
            ScanRules::runModeText(run), 9, Theme::textPrimary(), choose, QStringLiteral("runMode"), QFont::Medium));
        label->addWidget(
            text(Format::relativeISO(run.finishedAt), 9, Theme::textTertiary(), choose, QStringLiteral("runWhen")));
        label->addStretch();
        label->addSpacing(4);
        label->addWidget(
            text(ScanRules::runFilesText(run), 9, Theme::textTertiary(), choose, QStringLiteral("runFiles")));
        label->addWidget(text(ScanRules::runResultText(run), 9, ScanRules::runResultColour(run), choose,
            QStringLiteral("runResult"), QFont::Medium));
        // The labels lie on top of the button and would otherwise be the target of the pointer, so
        // they let clicks and hover through to it.
        for (QLabel* part : choose->findChildren<QLabel*>())
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A push button takes its size hint from its own text and icon, not from a layout placed
        // in it. This button has neither, so the height its labels need is set by hand.
        choose->setMinimumHeight(label->sizeHint().height());
        connect(choose, &QPushButton::clicked, this, [this, id = run.id] { chooseRun(id); });
        row->addWidget(choose, 1);
        QToolButton* trash = symbolButton(QStringLiteral("trash"), Theme::textTertiary(), 8, line,
            QStringLiteral("deleteRun"), QStringLiteral("Delete this scan"));
        // The id is copied because the loop's run is gone by the time of the click.
        connect(trash, &QToolButton::clicked, this, [this, id = run.id] {
            m_scan.deleteRun(id);
            refresh();
        });
        row->addWidget(trash);
        column->addWidget(line);
    }
    return block;
}

} // namespace zarvo
