#include "ZarvoClient/UI/Features/Protection/PCScanWidget.h"

#include "ZarvoClient/UI/Components/Confirmation.h"
#include "ZarvoClient/UI/Components/Format.h"
#include "ZarvoClient/UI/Components/ModelRowsView.h"
#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/Protection/DetectionBadge.h"
#include "ZarvoClient/UI/Features/Protection/ProtectionRules.h"
#include "ZarvoClient/UI/Features/Protection/ProtectionViewModel.h"
#include "ZarvoClient/UI/Features/Protection/ScanRules.h"
#include "ZarvoPlatform/FileReveal.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <utility>

namespace zarvo {

using namespace ViewParts;
using namespace std::chrono_literals;

namespace {

bool sharesFileName(const FindingListModel& findings, const SecurityFinding& finding)
{
    for (int row = 0; row < findings.rowCount(); ++row) {
        const SecurityFinding& other = findings.rowAt(row);
        if (other.id != finding.id && other.fileName == finding.fileName && other.filePath != finding.filePath)
            return true;
    }
    return false;
}

} // namespace

PCScanWidget::PCScanWidget(ProtectionViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("pcScanWidget"));
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);
    m_timer.setInterval(1s);
    connect(&m_timer, &QTimer::timeout, this, &PCScanWidget::poll);

    QScrollArea* scroll = verticalScroll(this, QStringLiteral("findings"));
    auto* list = new QWidget;
    m_findingsColumn = new QVBoxLayout(list);
    m_findingsColumn->setContentsMargins(10, 10, 10, 10);
    m_findingsColumn->setSpacing(5);
    auto* rows = new ModelRowsView(
        m_model.scanFindings(), [this](int row, QWidget* parent) { return findingRow(row, parent); }, list);
    rows->column()->setSpacing(5);
    m_findingsColumn->addWidget(rows);
    m_more = text(QString(), 9, Theme::textTertiary(), list, QStringLiteral("moreFindings"));
    m_more->setAlignment(Qt::AlignCenter);
    m_findingsColumn->addWidget(m_more);
    m_findingsColumn->addStretch();
    scroll->setWidget(list);
    list->setAutoFillBackground(false);
    m_findings = scroll;
    m_root->addWidget(m_findings, 1);

    m_model.openScan();
    connect(&m_model, &ProtectionViewModel::scanChanged, this, &PCScanWidget::showScan);
    connect(&m_model, &ProtectionViewModel::capabilityChanged, this, &PCScanWidget::showScan);
    showScan();
}

void PCScanWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
    m_timer.start();
}

void PCScanWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void PCScanWidget::refresh()
{
    m_model.refreshScan();
}

void PCScanWidget::poll()
{
    // Unchanged ticks leave the view alone, so an open menu survives them; the read that finds the scan ended
    // stops the polling where it is shown.
    m_model.pollScan();
}

void PCScanWidget::showScan()
{
    const ScanStatus& status = m_model.scanStatus();
    // A scan that started while shown is followed until it ends.
    if (!ScanRules::isRunning(status))
        m_timer.stop();
    else if (isVisible() && !m_timer.isActive())
        m_timer.start();

    // The controls are made anew on each change; the focus on one of them (or on none, as in a window just
    // opened) goes to the new ones, not nowhere.
    const QWidget* focused = window()->focusWidget();
    // While the scan buttons wait to be usable the focus they had stays theirs, wherever Qt put it meanwhile.
    const bool focusOnControls = focused == nullptr || (m_top && m_top->isAncestorOf(focused))
        || (m_controlsOweFocus && isAncestorOf(focused));
    m_controlsOweFocus = false;
    const QString focusedName = focused != nullptr && isAncestorOf(focused) ? focused->objectName() : QString();
    const QString chosenBefore = std::exchange(m_chosenShown, m_model.chosenRunID());
    dropLater(m_top);
    m_top = new QWidget(this);
    m_top->setObjectName(QStringLiteral("scanContent"));
    auto* column = new QVBoxLayout(m_top);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(controls(m_top));
    if (!m_model.scanNotice().isEmpty()) {
        QLabel* notice = paragraph(m_model.scanNotice(), 9, Theme::warning(), m_top, QStringLiteral("scanNotice"));
        notice->setContentsMargins(12, 0, 12, 6);
        column->addWidget(notice);
    }
    if (ScanRules::isRunning(status))
        column->addWidget(progressBlock(m_top));
    m_root->insertWidget(0, m_top);
    // Shown now rather than on the layout's next turn, so it can take the focus.
    m_top->setVisible(isVisible());

    const FindingListModel& findings = m_model.scanFindings();
    dropLater(m_empty);
    // Below the controls everything scrolls together, so the history is never cut off at the foot.
    m_empty = findings.isEmpty() ? emptyFindings(m_findingsColumn->parentWidget()) : nullptr;
    if (m_empty)
        m_findingsColumn->insertWidget(0, m_empty);
    const std::optional<ScanRun> chosen = m_model.chosenRun();
    const qint64 total = chosen ? chosen->findingsCount : status.findingsCount;
    const auto more = ScanRules::moreFindings(total, findings.rowCount());
    m_more->setText(more.value_or(QString()));
    m_more->setVisible(more.has_value());
    updateHistory();
    // The controls and the history are made after the findings they stand above and below.
    ViewParts::tabInLayoutOrder(m_findingsColumn->parentWidget());
    ViewParts::tabInLayoutOrder(this);
    // A scan so short that its Cancel never showed ends as one that did: on its results, not on Quick scan.
    const bool scanning = ScanRules::isRunning(status) || m_model.isStartingScan();
    const bool scanOwedFocus = std::exchange(m_scanOwesFocus, false) && focusOnControls;
    if (!scanning && (focusedName == QLatin1String("cancelScan") || scanOwedFocus)) {
        refocus(QStringLiteral("cancelScan"), chosenBefore);
    } else if (focusOnControls) {
        m_controlsOweFocus = !focusFirstControl();
        m_scanOwesFocus = m_controlsOweFocus && scanning;
    } else if (focused != nullptr && !focused->isVisible()) {
        refocus(focusedName, chosenBefore);
    }
}

void PCScanWidget::refocus(const QString& gone, const QString& chosenBefore)
{
    // Never onto a control that starts work on a second press (a scan), nor one scrolled out of view: chosen a
    // run, on its Back; back from it, on its row; the scan ended, on its results.
    const QWidget* list = m_findingsColumn->parentWidget();
    QWidget* target = nullptr;
    if (gone == QLatin1String("chooseRun"))
        target = list->findChild<QWidget*>(QStringLiteral("leaveRun"));
    else if (auto* row = list->findChild<QWidget*>(QStringLiteral("run-") + chosenBefore);
             gone == QLatin1String("leaveRun") && row != nullptr)
        target = row->findChild<QWidget*>(QStringLiteral("chooseRun"));
    for (const char* name : { "findingMenu", "chooseRun", "leaveRun" }) {
        if (target == nullptr)
            target = list->findChild<QWidget*>(QString::fromLatin1(name));
    }
    // Without any, the list of results holds it: a scan button there would start a second scan on the next key.
    if (!focusInView(target))
        m_findingsColumn->parentWidget()->setFocus(Qt::OtherFocusReason);
}

bool PCScanWidget::focusInView(QWidget* control)
{
    if (control == nullptr || !control->isEnabled())
        return false;
    control->setFocus(Qt::OtherFocusReason);
    m_findings->ensureWidgetVisible(control);
    return true;
}

bool PCScanWidget::focusFirstControl()
{
    // Cancel while a scan runs, else the scan the window is for; nothing while the buttons wait to be usable.
    for (const char* name : { "cancelScan", "quickScan" }) {
        if (auto* control = m_top->findChild<QPushButton*>(QString::fromLatin1(name));
            control && control->isEnabled()) {
            control->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return false;
}

void PCScanWidget::updateHistory()
{
    const bool chosen = !m_model.chosenRunID().isEmpty();
    const bool wanted = !m_model.runs().isEmpty();
    if (m_history && (!wanted || chosen != m_historyChosen)) {
        dropLater(m_history);
        m_history = nullptr;
    }
    if (!wanted || m_history)
        return;
    m_historyChosen = chosen;
    m_history = new QWidget(m_findingsColumn->parentWidget());
    auto* column = new QVBoxLayout(m_history);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(divider(m_history));
    column->addWidget(runHistory(chosen, m_history));
    m_findingsColumn->addWidget(m_history);
}

QWidget* PCScanWidget::controls(QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("scanControls"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 8, 12, 8);
    line->setSpacing(8);
    // As the view-model's queue last read it; until then scans wait and no warning shows.
    const std::optional<bool> loaded = m_model.signaturesLoaded();
    const ScanStatus& status = m_model.scanStatus();
    if (ScanRules::isRunning(status)) {
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), row);
        cancel->setObjectName(QStringLiteral("cancelScan"));
        connect(cancel, &QPushButton::clicked, this, [this] { m_model.cancelScan(); });
        line->addWidget(cancel);
    } else {
        auto* quick = new QPushButton(QStringLiteral("Quick scan"), row);
        quick->setObjectName(QStringLiteral("quickScan"));
        quick->setDefault(true);
        auto* full = new QPushButton(QStringLiteral("Full scan"), row);
        full->setObjectName(QStringLiteral("fullScan"));
        for (QPushButton* button : { quick, full })
            button->setEnabled(loaded.value_or(false) && !m_model.isStartingScan());
        connect(quick, &QPushButton::clicked, this, [this] { m_model.startScan(QStringLiteral("quick")); });
        connect(full, &QPushButton::clicked, this, [this] { m_model.startScan(QStringLiteral("full")); });
        line->addWidget(quick);
        line->addWidget(full);
    }
    line->addStretch();
    if (loaded == false) {
        auto* warning = new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), Theme::warning(), 11, row);
        warning->setObjectName(QStringLiteral("yaraMissing"));
        warning->setToolTip(m_model.note());
        line->addWidget(warning);
    }
    return row;
}

QWidget* PCScanWidget::progressBlock(QWidget* parent)
{
    const ScanStatus& status = m_model.scanStatus();
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("scanProgress"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(12, 0, 12, 8);
    column->setSpacing(4);
    auto* bar = new QProgressBar(block);
    bar->setObjectName(QStringLiteral("scanBar"));
    bar->setTextVisible(false);
    bar->setRange(0, 1000);
    bar->setValue(int(ScanRules::progress(status) * 1000));
    bar->setFixedHeight(6);
    column->addWidget(bar);
    auto* numbers = new QHBoxLayout;
    QLabel* counter = text(ScanRules::counter(status), 9, Theme::textSecondary(), block, QStringLiteral("scanCounter"));
    QFont mono = counter->font();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("monospace"));
    counter->setFont(mono);
    numbers->addWidget(counter);
    numbers->addStretch();
    const QString left = ScanRules::timeLeft(status.etaSeconds);
    if (!left.isEmpty())
        numbers->addWidget(text(left, 9, Theme::textSecondary(), block, QStringLiteral("scanTimeLeft")));
    column->addLayout(numbers);
    column->addWidget(elided(ProtectionRules::lastComponent(status.currentPath), Qt::ElideMiddle, 9,
        Theme::textTertiary(), block, QStringLiteral("scanCurrentFile")));
    return block;
}

QWidget* PCScanWidget::emptyFindings(QWidget* parent)
{
    const ScanRules::EmptyState empty = ScanRules::emptyFindings(m_model.scanStatus(), m_model.chosenRun());
    auto* area = new QWidget(parent);
    area->setObjectName(QStringLiteral("findingsEmpty"));
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(6);
    column->addStretch();
    column->addWidget(new SymbolView(empty.symbol, empty.colour, 20, area), 0, Qt::AlignHCenter);
    QLabel* label = paragraph(empty.text, 11, Theme::textSecondary(), area, QStringLiteral("findingsEmptyText"));
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    column->addStretch();
    return area;
}

QWidget* PCScanWidget::findingRow(int index, QWidget* parent)
{
    const FindingListModel& findings = m_model.scanFindings();
    const SecurityFinding& finding = findings.rowAt(index);
    QWidget* row = surface(parent, QStringLiteral("finding-") + finding.id, 8);
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* outer = new QVBoxLayout(row);
    outer->setContentsMargins(9, 9, 9, 9);
    outer->setSpacing(3);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->addLayout(DetectionBadge::severityDot(finding.severity, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    QLabel* name = text(finding.fileName, 11, Theme::textPrimary(), row, QStringLiteral("findingFile"), QFont::Medium);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name->setToolTip(finding.filePath);
    texts->addWidget(name);
    // One file name in two folders: the folder shows, and is read, so the rows and their buttons differ.
    QString named = finding.fileName;
    if (sharesFileName(findings, finding)) {
        const QString folder = ProtectionRules::folderOf(finding.filePath, QDir::homePath());
        named = QStringLiteral("%1 in %2").arg(finding.fileName, folder);
        texts->addWidget(elided(QStringLiteral("in ") + folder, Qt::ElideMiddle, 9, Theme::textTertiary(), row,
            QStringLiteral("findingFolder")));
    }
    QLabel* desc = paragraph(finding.desc, 9, Theme::textSecondary(), row, QStringLiteral("findingDesc"));
    desc->setMaximumHeight(desc->fontMetrics().lineSpacing() * 2);
    desc->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    texts->addWidget(desc);
    texts->addStretch();
    line->addLayout(texts, 1);
    if (ProtectionRules::isDecided(finding)) {
        const DetectionBadge::Resolution badge = DetectionBadge::resolution(finding.action);
        line->addWidget(capsule(badge.label, 8, badge.colour, 0.16, row, QStringLiteral("badge")), 0, Qt::AlignTop);
    } else {
        QToolButton* menuButton = symbolButton(QStringLiteral("ellipsis"), Theme::textSecondary(), 10, row,
            QStringLiteral("findingMenu"), QStringLiteral("Actions for %1").arg(named));
        menuButton->setFixedWidth(20);
        menuButton->setEnabled(!findings.isBusy(finding.id));
        connect(menuButton, &QToolButton::clicked, this, [this, menuButton, finding] {
            // Owned by the widget and opened without a nested loop, so a rebuild cannot pull it away.
            auto* menu = new QMenu(this);
            menu->setObjectName(QStringLiteral("findingActions"));
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->addAction(QStringLiteral("Quarantine"), this,
                [this, finding] { m_model.actOnFinding(finding, QStringLiteral("quarantine")); });
            menu->addAction(QStringLiteral("Mark as safe"), this,
                [this, finding] { m_model.actOnFinding(finding, QStringLiteral("trust")); });
            menu->addAction(QStringLiteral("Ignore"), this,
                [this, finding] { m_model.actOnFinding(finding, QStringLiteral("ignore")); });
            menu->addSeparator();
            menu->addAction(
                QStringLiteral("Show in file manager"), this, [path = finding.filePath] { FileReveal::reveal(path); });
            menu->popup(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
        });
        line->addWidget(menuButton, 0, Qt::AlignTop);
    }
    outer->addLayout(line);
    if (const QString failureText = findings.failure(finding.id); !failureText.isEmpty()) {
        outer->addWidget(paragraph(failureText, 9, Theme::danger(), row, QStringLiteral("findingFailure")));
    }
    return row;
}

QWidget* PCScanWidget::runHistory(bool chosen, QWidget* parent)
{
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("runHistory"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(12, 6, 12, 6);
    column->setSpacing(5);
    auto* header = new QHBoxLayout;
    // Going back and clearing are different buttons in different places, so a second press on the spot where
    // "Back" was never clears the history.
    if (chosen) {
        QPushButton* back = miniButton(QStringLiteral("Back"), block, QStringLiteral("leaveRun"));
        back->setAccessibleDescription(QStringLiteral("Back to the latest scan"));
        connect(back, &QPushButton::clicked, &m_model, &ProtectionViewModel::leaveRun);
        header->addWidget(back);
    }
    header->addWidget(text(ScanRules::historyTitle(chosen), 9, Theme::textSecondary(), block,
        QStringLiteral("historyTitle"), QFont::DemiBold));
    header->addStretch();
    column->addLayout(header);
    if (chosen)
        return block;
    QPushButton* clear = miniButton(QStringLiteral("Clear all"), block, QStringLiteral("clearRuns"));
    clear->setAccessibleDescription(QStringLiteral("Deletes every previous scan"));
    connect(clear, &QPushButton::clicked, this, [this] {
        Confirmation::ask(this, QStringLiteral("clearRunsConfirmation"), QStringLiteral("Delete every previous scan?"),
            QStringLiteral("Their lists of files and findings are removed."), QStringLiteral("Delete all"),
            [this] { m_model.clearRuns(); });
    });
    header->addWidget(clear);
    auto* rows = new ModelRowsView(
        m_model.runs(), [this](int row, QWidget* parent) { return runRow(row, parent); }, block,
        int(ScanRules::historyLines));
    rows->column()->setSpacing(5);
    column->addWidget(rows);
    return block;
}

QWidget* PCScanWidget::runRow(int index, QWidget* parent)
{
    const ScanRun& run = m_model.runs().rowAt(index);
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("run-") + run.id);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 1, 0, 1);
    row->setSpacing(5);
    auto* choose = new QPushButton(line);
    choose->setObjectName(QStringLiteral("chooseRun"));
    // Its words are labels inside it, which a screen reader does not read as the button's name.
    // With the time to the second: two quick scans can end within one minute.
    const QString runName = QStringList { ScanRules::runModeText(run), Format::relativeISO(run.finishedAt),
        Format::moment(run.finishedAt), ScanRules::runFilesText(run), ScanRules::runResultText(run) }
                                .join(QStringLiteral(", "));
    choose->setAccessibleName(runName);
    choose->setAccessibleDescription(QStringLiteral("Shows the results of this scan"));
    choose->setFlat(true);
    auto* label = new QHBoxLayout(choose);
    // Room round the words for the focus ring.
    label->setContentsMargins(5, 3, 5, 3);
    label->setSpacing(5);
    label->addWidget(
        text(ScanRules::runModeText(run), 9, Theme::textPrimary(), choose, QStringLiteral("runMode"), QFont::Medium));
    label->addWidget(
        text(Format::relativeISO(run.finishedAt), 9, Theme::textTertiary(), choose, QStringLiteral("runWhen")));
    label->addStretch();
    label->addSpacing(4);
    label->addWidget(text(ScanRules::runFilesText(run), 9, Theme::textTertiary(), choose, QStringLiteral("runFiles")));
    label->addWidget(text(ScanRules::runResultText(run), 9, ScanRules::runResultColour(run), choose,
        QStringLiteral("runResult"), QFont::Medium));
    for (QLabel* part : choose->findChildren<QLabel*>())
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    choose->setMinimumHeight(label->sizeHint().height());
    connect(choose, &QPushButton::clicked, this, [this, id = run.id] { m_model.chooseRun(id); });
    row->addWidget(choose, 1);
    QToolButton* trash = symbolButton(QStringLiteral("trash"), Theme::textTertiary(), 8, line,
        QStringLiteral("deleteRun"), QStringLiteral("Delete this scan"));
    // Every row has one: a screen reader hears which scan it deletes.
    trash->setAccessibleName(QStringLiteral("Delete the scan: ") + runName);
    connect(trash, &QToolButton::clicked, this, [this, id = run.id, when = Format::relativeISO(run.finishedAt)] {
        Confirmation::ask(this, QStringLiteral("deleteRunConfirmation"),
            QStringLiteral("Delete the scan of %1?").arg(when),
            QStringLiteral("Its list of files and findings is removed."), QStringLiteral("Delete"),
            [this, id] { m_model.deleteRun(id); });
    });
    row->addWidget(trash);
    // A run deleted hands the keyboard to its neighbour's delete button, which asks before it acts.
    ModelRowsView::setRestingControl(line, trash);
    return line;
}

} // namespace zarvo
