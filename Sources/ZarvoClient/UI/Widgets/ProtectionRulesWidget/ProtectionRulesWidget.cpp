/*
 * Shows the protection switches, the detections, the quarantined files and the trusted files from
 * a copy of the engine's state. refresh reads that state into fields and rebuild turns the fields
 * into new widgets, so handlers change a field or the engine and then call one of the two.
 * Switches go through apply, which calls the engine on the view's thread after a short delay.
 * Decisions on a row go through runForRow, which uses m_work so that a slow call does not freeze
 * the window. While the widget is shown, alerts and policy changes from the event bus also cause a
 * refresh.
 */
#include "ZarvoClient/UI/Widgets/ProtectionRulesWidget/ProtectionRulesWidget.h"

#include "ZarvoClient/Security/Policy/CompanyPolicy.h"
#include "ZarvoClient/Security/Protection/EndpointSecurity.h"
#include "ZarvoClient/Security/Protection/YaraEngine.h"
#include "ZarvoClient/UI/Components/Banner.h"
#include "ZarvoClient/UI/Components/Format.h"
#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Widgets/ProtectionRulesWidget/DetectionBadge.h"
#include "ZarvoClient/UI/Widgets/ProtectionRulesWidget/ProtectionRules.h"
#include "ZarvoPlatform/FileReveal.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zarvo {

using namespace ViewParts;

namespace {

// Time for the event loop to paint the spinner before apply calls the engine on the same thread,
// during which nothing can be painted.
constexpr int applyDelayMs = 100;

QString failureText(const OperationError& error)
{
    return error.description();
}

// The prefixes of the three key functions keep the lists apart in m_busyRows and m_rowFailures,
// which they share. An id of 7 gives "detection:7" here and "quarantine:7" below, so a failure in
// one list cannot appear in the other.
QString rowKeyOfDetection(const QString& id)
{
    return QStringLiteral("detection:") + id;
}

QString rowKeyOfQuarantine(const QString& id)
{
    return QStringLiteral("quarantine:") + id;
}

QString rowKeyOfTrust(const QString& sha256)
{
    return QStringLiteral("trusted:") + sha256;
}

// A capsule with a dot and "Label: on".
QWidget* statusPill(const QString& label, bool isOn, const QColor& onColor, QWidget* parent, const QString& name)
{
    const QColor stateColour = isOn ? onColor : Theme::textTertiary();
    auto* pill = new QWidget(parent);
    pill->setObjectName(name);
    pill->setAttribute(Qt::WA_StyledBackground);
    QColor fill = stateColour;
    // The fill is the state's colour at 12 percent of its own opacity, so an opaque colour gets an
    // alpha of 0.12. The name must then be written as HexArgb, since the default form drops the
    // alpha and the pill would be solid.
    fill.setAlphaF(stateColour.alphaF() * 0.12);
    // The rule is bound to the object name so that the dot and the text inside do not inherit the
    // background. The name must therefore be valid as a style sheet id.
    pill->setStyleSheet(
        QStringLiteral("#%1 { background: %2; border-radius: 9px; }").arg(name, fill.name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(pill);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(4);
    row->addWidget(dot(stateColour, 6, pill), 0, Qt::AlignVCenter);
    row->addWidget(text(ProtectionRules::pillText(label, isOn), 10, isOn ? onColor : Theme::textSecondary(), pill,
        name + QStringLiteral("Text"), QFont::Medium));
    pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return pill;
}

QLabel* wrapped(QLabel* label)
{
    label->setWordWrap(true);
    return label;
}

} // namespace

// Only the scroll area and the root layout last for the widget's lifetime; rebuild replaces the
// status part above and the content inside. The first rebuild draws from the default field values,
// and the lists are filled by the refresh in showEvent.
ProtectionRulesWidget::ProtectionRulesWidget(
    EndpointSecurity& engine, const CompanyPolicy& policy, const YaraEngine& yara, QWidget* parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_policy(policy)
    , m_yara(yara)
{
    setObjectName(QStringLiteral("protectionRulesWidget"));
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("protectionScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_root->addWidget(m_scroll, 1);
    rebuild();
}

void ProtectionRulesWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Subscribed only while shown. The refresh at the end of showEvent makes up for events that
    // came while the widget was hidden.
    m_events = EventBus::shared().subscribe([this](const AppEvent& appEvent) {
        if (std::holds_alternative<AppEvents::securityAlert>(appEvent)) {
            // New detections belong on page 0, the newest. On an older page a refresh would shift
            // the rows the user is reading, so the alert is left until that page is changed or
            // refreshed.
            if (m_detectionPage == 0)
                refresh();
        } else if (std::holds_alternative<AppEvents::companyPolicyChanged>(appEvent)) {
            refresh();
        }
    });
    refresh();
}

// Gives up the event subscription but leaves m_work alone. Its pending results must still arrive,
// because they are what removes a row from m_busyRows and makes its buttons usable again.
void ProtectionRulesWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_events = {};
}

void ProtectionRulesWidget::waitForEngineCalls()
{
    m_work.waitForCalls();
}

// Takes a new copy of everything the view shows and redraws. Busy rows, failures, the expanded
// detection and a pending delete question are not reset here, so they survive a refresh caused by
// an event.
void ProtectionRulesWidget::refresh()
{
    m_categories = m_engine.categories();
    m_features = m_engine.features();
    m_detectionActive = m_engine.monitorRunning();
    m_blockingActive = false;
    m_note = m_engine.capabilitySummary();
    const ProtectionRules::DetectionPage page = ProtectionRules::loadPage(
        m_detectionPage, [this](qsizetype offset, qsizetype limit) { return m_engine.history(offset, limit, {}); });
    // The page is taken back from the result because loadPage may settle on another one than asked
    // for, and the pager must match the rows shown.
    m_detectionPage = page.page;
    m_detections = page.detections;
    m_hasOlderDetections = page.hasOlder;
    m_quarantine = m_engine.quarantined();
    m_trusted = m_engine.trusted();
    rebuild();
}

// Shows the switch as being applied, then changes the engine after the delay. The rebuild draws
// the checkbox from m_categories, which still hold the old value, so the switch shows its new
// position only after the final refresh has read it from the engine. If the engine keeps the old
// value, the switch shows that too.
void ProtectionRulesWidget::apply(const QString& id, bool on)
{
    m_applying = id;
    rebuild();
    // The widget is the timer's context object, so the call is dropped if the widget is destroyed
    // during the delay.
    QTimer::singleShot(applyDelayMs, this, [this, id, on] {
        m_engine.setEnabled(id, on);
        // Reset before the refresh, or the new rows would still show the spinner and be told that
        // a change is being applied.
        m_applying.reset();
        refresh();
    });
}

// Marks the row busy and removes its old failure, redraws, and then runs the work on a pool
// thread. The work must not touch this widget; it returns none on success or the text to show
// under the row. The second function runs on the view's thread, where it may change the fields,
// and its refresh shows the result and frees the buttons.
void ProtectionRulesWidget::runForRow(const QString& rowKey, std::function<std::optional<QString>()> work)
{
    m_busyRows.insert(rowKey);
    m_rowFailures.remove(rowKey);
    rebuild();
    m_work.run<std::optional<QString>>(std::move(work), [this, rowKey](std::optional<QString> failure) {
        m_busyRows.remove(rowKey);
        if (failure)
            m_rowFailures.insert(rowKey, *failure);
        refresh();
    });
}

// Clearing may leave some findings in the history, so it is read again afterwards and a note tells
// how many are held. The read stops at one more than a page, so the count passed on is at most
// pageSize + 1. When nothing is left, the note is emptied.
void ProtectionRulesWidget::clearDetections()
{
    m_engine.clearHistory();
    m_detectionPage = 0;
    const qsizetype held = m_engine.history(0, ProtectionRules::pageSize + 1, {}).size();
    m_detectionsNote = held > 0 ? ProtectionRules::heldFindingsNote(held) : QString();
    refresh();
}

void ProtectionRulesWidget::showPage(qsizetype page)
{
    // Keeps the page at 0 or above, so a request for -1 shows page 0. The upper end is left to
    // loadPage during the refresh.
    m_detectionPage = std::max<qsizetype>(page, 0);
    m_detectionsNote.clear();
    refresh();
}

// Rebuilds the part above the scroll area and the content inside it from the fields. No pointer to
// a child of either may be kept across a call; what must last is held in fields under an id or row
// key.
void ProtectionRulesWidget::rebuild()
{
    if (m_top) {
        // Out of the tree at once; deleted later, since a button of it may be what asked for the rebuild.
        m_top->hide();
        m_top->setParent(nullptr);
        m_top->deleteLater();
    }
    m_top = new QWidget(this);
    m_top->setObjectName(QStringLiteral("protectionTop"));
    auto* topColumn = new QVBoxLayout(m_top);
    topColumn->setContentsMargins(0, 0, 0, 0);
    topColumn->setSpacing(0);
    topColumn->addWidget(statusLine(m_top));
    // The live capability summary is passed only when the YARA engine is not loaded. Otherwise an
    // empty text goes in its place, next to the summary kept by the last refresh.
    if (const auto banner = ProtectionRules::bannerText(
            m_yara.isLoaded(), m_yara.isLoaded() ? QString() : m_engine.capabilitySummary(), m_note)) {
        topColumn->addSpacing(8);
        auto* notice = new Banner(Banner::Kind::warning, *banner, {}, m_top);
        notice->setObjectName(QStringLiteral("capabilityBanner"));
        topColumn->addWidget(notice);
    }
    // Position 0 keeps this part above the scroll area, which stays in the layout the whole time.
    m_root->insertWidget(0, m_top);

    // Saved before the content is exchanged and put back at the end, so that a click on a row does
    // not throw the list back to the top. If the new content is shorter, the scroll bar limits the
    // value to its range.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("protectionContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    for (const QString& title : ProtectionCatalog::groups()) {
        const QList<ProtectionCategory> members = ProtectionRules::groupMembers(m_categories, title);
        // A group without members gets no title.
        if (members.isEmpty())
            continue;
        column->addWidget(
            text(title, 9, Theme::textTertiary(), content, QStringLiteral("groupTitle"), QFont::DemiBold));
        for (const ProtectionCategory& category : members)
            column->addWidget(toggleRow(category, content));
    }
    column->addWidget(divider(content));
    column->addWidget(text(QStringLiteral("How it watches"), 9, Theme::textTertiary(), content,
        QStringLiteral("featuresTitle"), QFont::DemiBold));
    for (const ProtectionCategory& feature : m_features)
        column->addWidget(toggleRow(feature, content));
    column->addWidget(divider(content));
    column->addWidget(detectionsSection(content));
    // Empty lists are left out together with their dividers, while the detections section is
    // always added and says so when it has no rows.
    if (!m_quarantine.isEmpty()) {
        column->addWidget(divider(content));
        column->addWidget(quarantineSection(content));
    }
    if (!m_trusted.isEmpty()) {
        column->addWidget(divider(content));
        column->addWidget(trustedSection(content));
    }
    column->addStretch();
    // The old content is taken out first because setWidget would delete it at once, while the
    // click handler of one of its buttons may still be running.
    if (QWidget* old = m_scroll->takeWidget()) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    m_scroll->setWidget(content);
    // Must follow setWidget, which turns the background fill on.
    content->setAutoFillBackground(false);
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

QWidget* ProtectionRulesWidget::statusLine(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("statusLine"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(12, 10, 12, 0);
    row->setSpacing(10);
    row->addWidget(statusPill(
        QStringLiteral("Detection"), m_detectionActive, Theme::success(), line, QStringLiteral("detectionPill")));
    row->addWidget(statusPill(
        QStringLiteral("Blocking"), m_blockingActive, Theme::success(), line, QStringLiteral("blockingPill")));
    row->addStretch();
    return line;
}

// Builds a row for a category or a watching feature; both use the same record and both go through
// apply. Whether the switch can be used, whether it is enforced and the reason shown are decided
// in one call from the company rules, the locally unavailable items and whether a change is being
// applied. That last flag is the same for each row, not just for the one being changed.
QWidget* ProtectionRulesWidget::toggleRow(const ProtectionCategory& category, QWidget* parent)
{
    const ProtectionRules::SwitchState state = ProtectionRules::switchState(
        category, m_policy.rules(), CompanyPolicy::locallyUnavailable(), m_applying.has_value());
    auto* item = new QWidget(parent);
    item->setObjectName(QStringLiteral("row-") + category.id);
    auto* column = new QVBoxLayout(item);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    auto* toggle = new QCheckBox(category.name, item);
    toggle->setObjectName(QStringLiteral("switch-") + category.id);
    QFont font = toggle->font();
    font.setPointSizeF(11);
    toggle->setFont(font);
    QPalette palette = toggle->palette();
    palette.setColor(QPalette::WindowText, Theme::textPrimary());
    toggle->setPalette(palette);
    toggle->setChecked(category.enabled);
    toggle->setEnabled(state.usable);
    // clicked is sent for the user's action and not for setChecked, so drawing a row cannot change
    // the engine.
    connect(toggle, &QCheckBox::clicked, this, [this, id = category.id](bool on) { apply(id, on); });
    line->addWidget(toggle);
    // Only the row whose change is pending gets the spinner.
    if (m_applying == category.id) {
        auto* spinner = new QProgressBar(item);
        spinner->setObjectName(QStringLiteral("applying"));
        // An equal minimum and maximum of 0 makes Qt show a moving busy bar, as there is no
        // progress to measure.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(40, 6);
        line->addWidget(spinner);
    }
    if (state.enforced) {
        line->addWidget(new SymbolView(QStringLiteral("lock.fill"), Theme::info(), 9, item));
        line->addWidget(text(QStringLiteral("Required"), 9, Theme::info(), item, QStringLiteral("required")));
    }
    line->addStretch();
    column->addLayout(line);
    if (state.enforced) {
        column->addWidget(wrapped(text(QStringLiteral("Your administrator requires this to stay on."), 9, Theme::info(),
            item, QStringLiteral("requiredNote"))));
    }
    if (state.reason)
        column->addWidget(wrapped(text(*state.reason, 9, Theme::textTertiary(), item, QStringLiteral("reason"))));
    column->addWidget(wrapped(text(category.desc, 9, Theme::textSecondary(), item, QStringLiteral("description"))));
    if (category.caution)
        column->addWidget(wrapped(text(*category.caution, 9, Theme::warning(), item, QStringLiteral("caution"))));
    return item;
}

// Builds the header, an optional note, the rows of the current page and the pager. Clear is
// offered only when this page has rows, and the note stays after clearing until another page is
// opened or the list is cleared again.
QWidget* ProtectionRulesWidget::detectionsSection(QWidget* parent)
{
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("detections"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(text(QStringLiteral("Detections"), 9, Theme::textTertiary(), section,
        QStringLiteral("detectionsTitle"), QFont::DemiBold));
    header->addStretch();
    QToolButton* reload = symbolButton(QStringLiteral("arrow.clockwise"), Theme::textTertiary(), 9, section,
        QStringLiteral("refreshDetections"), QStringLiteral("Refresh"));
    connect(reload, &QToolButton::clicked, this, &ProtectionRulesWidget::refresh);
    header->addWidget(reload);
    if (!m_detections.isEmpty()) {
        QPushButton* clear = miniButton(QStringLiteral("Clear"), section, QStringLiteral("clearDetections"));
        connect(clear, &QPushButton::clicked, this, &ProtectionRulesWidget::clearDetections);
        header->addWidget(clear);
    }
    column->addLayout(header);
    if (!m_detectionsNote.isEmpty()) {
        column->addWidget(
            wrapped(text(m_detectionsNote, 9, Theme::textSecondary(), section, QStringLiteral("detectionsNote"))));
    }

    if (m_detections.isEmpty()) {
        column->addWidget(text(ProtectionRules::emptyDetectionsText(m_detectionPage), 9, Theme::textSecondary(),
            section, QStringLiteral("detectionsEmpty")));
    } else {
        for (const SecurityFinding& finding : m_detections)
            column->addWidget(detectionRow(finding, section));
    }

    if (ProtectionRules::showsPager(m_detectionPage, m_hasOlderDetections)) {
        auto* pager = new QHBoxLayout;
        pager->setContentsMargins(0, 2, 0, 0);
        pager->setSpacing(6);
        QPushButton* newer = miniButton(QStringLiteral("Newer"), section, QStringLiteral("newerDetections"));
        // Page 0 is the newest, so Newer lowers the number and is disabled there. Older depends on
        // whether the last load found more beyond this page.
        newer->setEnabled(m_detectionPage > 0);
        connect(newer, &QPushButton::clicked, this, [this] { showPage(m_detectionPage - 1); });
        QPushButton* older = miniButton(QStringLiteral("Older"), section, QStringLiteral("olderDetections"));
        older->setEnabled(m_hasOlderDetections);
        connect(older, &QPushButton::clicked, this, [this] { showPage(m_detectionPage + 1); });
        pager->addWidget(newer);
        pager->addWidget(older);
        pager->addWidget(text(ProtectionRules::pageLabel(m_detectionPage), 8, Theme::textTertiary(), section,
            QStringLiteral("pageLabel")));
        pager->addStretch();
        column->addLayout(pager);
    }
    return section;
}

// Builds one detection: the dot and the texts, a badge if it is decided, the buttons that
// rowActions allows, and below them any failure and the details when expanded. The row key links
// the buttons to the busy and failure state that runForRow keeps.
QWidget* ProtectionRulesWidget::detectionRow(const SecurityFinding& finding, QWidget* parent)
{
    const bool expanded = m_expandedDetection == finding.id;
    const QString rowKey = rowKeyOfDetection(finding.id);
    const bool busy = m_busyRows.contains(rowKey);
    auto* item = new QWidget(parent);
    item->setObjectName(QStringLiteral("detection-") + finding.id);
    item->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* column = new QVBoxLayout(item);
    column->setContentsMargins(0, 3, 0, 3);
    column->setSpacing(4);

    auto* main = new QHBoxLayout;
    main->setSpacing(8);
    auto* dotColumn = new QVBoxLayout;
    dotColumn->setContentsMargins(0, 4, 0, 0);
    dotColumn->addWidget(dot(Theme::severityColor(finding.severity), 6, item));
    dotColumn->addStretch();
    main->addLayout(dotColumn);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    QLabel* name = elided(finding.fileName, Qt::ElideMiddle, 10, Theme::textPrimary(), item,
        QStringLiteral("detectionFile"), QFont::Medium);
    // The visible name may be shortened in the middle, so the tooltip gives the full path, or the
    // full name when there is no path.
    name->setToolTip(finding.filePath.isEmpty() ? finding.fileName : finding.filePath);
    texts->addWidget(name);
    texts->addWidget(
        elided(finding.desc, Qt::ElideRight, 9, Theme::textSecondary(), item, QStringLiteral("detectionDesc")));
    texts->addWidget(
        text(Format::relativeISO(finding.ts), 8, Theme::textTertiary(), item, QStringLiteral("detectionTime")));
    main->addLayout(texts, 1);

    if (ProtectionRules::isDecided(finding)) {
        const DetectionBadge::Resolution badge = DetectionBadge::resolution(finding.action);
        main->addWidget(capsule(badge.label, 8, badge.colour, 0.16, item, QStringLiteral("badge")), 0, Qt::AlignTop);
    }
    for (const ProtectionRules::RowAction action : ProtectionRules::rowActions(finding)) {
        using ProtectionRules::RowAction;
        // Showing the file changes nothing in the engine, so it needs no busy state or background
        // call and is finished here, before the part that prepares work.
        if (action == RowAction::reveal) {
            QToolButton* reveal = symbolButton(QStringLiteral("magnifyingglass"), Theme::textSecondary(), 9, item,
                QStringLiteral("reveal"), ProtectionRules::actionTitle(action));
            connect(reveal, &QToolButton::clicked, this, [path = finding.filePath] { FileReveal::reveal(path); });
            main->addWidget(reveal, 0, Qt::AlignTop);
            continue;
        }
        // Both forms of allowing share one object name.
        static const QMap<RowAction, QString> names { { RowAction::endIt, QStringLiteral("endIt") },
            { RowAction::allow, QStringLiteral("allow") }, { RowAction::allowAndResume, QStringLiteral("allow") },
            { RowAction::quarantine, QStringLiteral("quarantine") }, { RowAction::keep, QStringLiteral("keep") } };
        QPushButton* button = miniButton(ProtectionRules::actionTitle(action), item, names.value(action));
        button->setEnabled(!busy);
        if (action == RowAction::quarantine) {
            button->setToolTip(
                QStringLiteral("Move this file somewhere it cannot run, and keep a copy you can restore"));
        } else if (action == RowAction::keep) {
            button->setToolTip(
                QStringLiteral("Trust this exact file. It will not be reported again unless it changes"));
        }
        EndpointSecurity& engine = m_engine;
        // Chosen once for each button and copied into its click handler. The functions hold the
        // engine and copies of what they need from the finding, because they run on a pool thread
        // when m_detections may already have been replaced.
        std::function<std::optional<QString>()> work;
        switch (action) {
        case RowAction::endIt:
        case RowAction::allow:
        case RowAction::allowAndResume: {
            // The three containment actions differ only in this flag: endIt passes true and ends
            // the process, while allow and allowAndResume pass false. The engine answers with a
            // plain yes or no here, so the failure texts are written out below.
            const bool kill = action == RowAction::endIt;
            work = [&engine, id = finding.id, kill]() -> std::optional<QString> {
                if (engine.resolveContainment(id, kill))
                    return std::nullopt;
                return kill ? QStringLiteral("The process could not be ended.")
                            : QStringLiteral("The process could not be resumed.");
            };
            break;
        }
        case RowAction::quarantine:
            work = [&engine, finding]() -> std::optional<QString> {
                const auto moved = engine.quarantine(finding.filePath, finding.id, finding.desc);
                return moved ? std::nullopt : std::optional(failureText(moved.error()));
            };
            break;
        case RowAction::keep:
            work = [&engine, finding]() -> std::optional<QString> {
                const auto kept = engine.trust(finding.filePath, finding.id);
                return kept ? std::nullopt : std::optional(failureText(kept.error()));
            };
            break;
        // Cannot be reached, since the loop has already moved on for this action; it keeps the
        // switch complete over the enumeration.
        case RowAction::reveal:
            break;
        }
        connect(button, &QPushButton::clicked, this, [this, rowKey, work] { runForRow(rowKey, work); });
        main->addWidget(button, 0, Qt::AlignTop);
    }
    QToolButton* expand = symbolButton(expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
        Theme::textTertiary(), 8, item, QStringLiteral("expand"),
        expanded ? QStringLiteral("Hide the details") : QStringLiteral("Show the full details"));
    // One id is stored, so opening a row closes the one that was open. The engine is not asked
    // again, as the finding already holds the details.
    connect(expand, &QToolButton::clicked, this, [this, id = finding.id, expanded] {
        m_expandedDetection = expanded ? std::nullopt : std::optional(id);
        rebuild();
    });
    main->addWidget(expand, 0, Qt::AlignTop);
    column->addLayout(main);

    if (m_rowFailures.contains(rowKey)) {
        column->addWidget(
            wrapped(text(m_rowFailures.value(rowKey), 9, Theme::danger(), item, QStringLiteral("detectionFailure"))));
    }
    if (expanded) {
        QWidget* detail = surface(item, QStringLiteral("detectionDetail"), 6);
        auto* lines = new QVBoxLayout(detail);
        lines->setContentsMargins(8, 8, 8, 8);
        lines->setSpacing(3);
        for (const auto& [label, value] : ProtectionRules::detailLines(finding)) {
            auto* line = new QHBoxLayout;
            line->setSpacing(6);
            // A shared fixed width lines up the values in a column. If "What matched" measures 60
            // in this font the width is 74; if it measures 90 it is 92.
            QLabel* labelText
                = text(label, 8, Theme::textTertiary(), detail, QStringLiteral("detailLabel"), QFont::DemiBold);
            // 74 points, or more where the font's labels run wider.
            labelText->setFixedWidth(
                std::max(74, labelText->fontMetrics().horizontalAdvance(QStringLiteral("What matched")) + 2));
            line->addWidget(labelText, 0, Qt::AlignTop);
            QLabel* valueText = wrapped(text(value, 9, Theme::textSecondary(), detail, QStringLiteral("detailValue")));
            // Lets the user copy a value such as a path.
            valueText->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->addWidget(valueText, 1);
            lines->addLayout(line);
        }
        auto* indent = new QHBoxLayout;
        // The indent of 14 is the dot's 6 plus the spacing of 8 in the line above, so the details
        // start under the texts.
        indent->setContentsMargins(14, 0, 0, 0);
        indent->addWidget(detail);
        column->addLayout(indent);
    }
    return item;
}

// Shared by the quarantine and trust lists. The key serves both as the object name and to look up
// a stored failure. The path is shortened in the middle, so its start and the file name stay
// visible. Callers add their own buttons to the first line, which therefore has to remain the
// first item of the column.
QWidget* ProtectionRulesWidget::fileRow(const QString& key, const QString& name, const QString& path, QWidget* parent)
{
    auto* item = new QWidget(parent);
    item->setObjectName(key);
    auto* column = new QVBoxLayout(item);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(
        elided(name, Qt::ElideRight, 10, Theme::textPrimary(), item, QStringLiteral("fileName"), QFont::Medium));
    texts->addWidget(elided(path, Qt::ElideMiddle, 8, Theme::textTertiary(), item, QStringLiteral("filePath")));
    row->addLayout(texts, 1);
    row->addSpacing(4);
    column->addLayout(row);
    if (m_rowFailures.contains(key))
        column->addWidget(
            wrapped(text(m_rowFailures.value(key), 9, Theme::danger(), item, QStringLiteral("rowFailure"))));
    return item;
}

// Lists the quarantined files, each with Put back and Delete. Delete asks for confirmation inside
// the row, and only one row at a time can be asking because a single id is stored.
QWidget* ProtectionRulesWidget::quarantineSection(QWidget* parent)
{
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("quarantineSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(text(ProtectionRules::quarantineTitle(m_quarantine.size()), 9, Theme::textTertiary(), section,
        QStringLiteral("quarantineTitle"), QFont::DemiBold));
    EndpointSecurity& engine = m_engine;
    for (const QuarantineEntry& entry : m_quarantine) {
        const QString key = rowKeyOfQuarantine(entry.id);
        const bool busy = m_busyRows.contains(key);
        QWidget* item = fileRow(key, entry.name, entry.originalPath, section);
        // Finds the line that fileRow built, to put the buttons at its right end. The casts rely
        // on that line being a horizontal layout at position 0; anything added before it would
        // break them.
        auto* row = static_cast<QHBoxLayout*>(static_cast<QVBoxLayout*>(item->layout())->itemAt(0)->layout());
        if (m_confirmingDelete == entry.id) {
            QPushButton* confirm = miniButton(QStringLiteral("Delete for good"), item, QStringLiteral("confirmDelete"));
            confirm->setEnabled(!busy);
            connect(confirm, &QPushButton::clicked, this, [this, &engine, key, id = entry.id] {
                // Reset before runForRow, which redraws at once: the row then returns to its
                // normal buttons, disabled until the deletion has finished.
                m_confirmingDelete.reset();
                // The inner function takes its own copy of the id, since the button and the
                // captures of its handler are deleted soon after the redraw.
                runForRow(key, [&engine, id]() -> std::optional<QString> {
                    const auto deleted = engine.deleteFromQuarantine(id);
                    return deleted ? std::nullopt : std::optional(failureText(deleted.error()));
                });
            });
            QPushButton* keep = miniButton(QStringLiteral("Cancel"), item, QStringLiteral("cancelDelete"));
            connect(keep, &QPushButton::clicked, this, [this] {
                m_confirmingDelete.reset();
                rebuild();
            });
            row->addWidget(confirm);
            row->addWidget(keep);
        } else {
            QPushButton* putBack = miniButton(QStringLiteral("Put back"), item, QStringLiteral("putBack"));
            putBack->setEnabled(!busy);
            connect(putBack, &QPushButton::clicked, this, [this, &engine, key, id = entry.id] {
                runForRow(key, [&engine, id]() -> std::optional<QString> {
                    const auto restored = engine.restoreFromQuarantine(id);
                    return restored ? std::nullopt : std::optional(failureText(restored.error()));
                });
            });
            QPushButton* remove = miniButton(QStringLiteral("Delete"), item, QStringLiteral("delete"));
            remove->setEnabled(!busy);
            connect(remove, &QPushButton::clicked, this, [this, id = entry.id] {
                // Deletes nothing yet; it only makes the next drawing of this row show the two
                // confirmation buttons.
                m_confirmingDelete = id;
                rebuild();
            });
            row->addWidget(putBack);
            row->addWidget(remove);
        }
        column->addWidget(item);
    }
    return section;
}

// Lists the trusted files, keyed by their SHA-256 hash since that is also what untrust takes. The
// name shown is the last part of the stored path.
QWidget* ProtectionRulesWidget::trustedSection(QWidget* parent)
{
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("trustedSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(text(ProtectionRules::trustedTitle(m_trusted.size()), 9, Theme::textTertiary(), section,
        QStringLiteral("trustedTitle"), QFont::DemiBold));
    EndpointSecurity& engine = m_engine;
    for (const TrustEntry& entry : m_trusted) {
        const QString key = rowKeyOfTrust(entry.sha256);
        QWidget* item = fileRow(key, ProtectionRules::lastComponent(entry.path), entry.path, section);
        // Depends on the layout made by fileRow, as in the quarantine list.
        auto* row = static_cast<QHBoxLayout*>(static_cast<QVBoxLayout*>(item->layout())->itemAt(0)->layout());
        QPushButton* stop = miniButton(QStringLiteral("Stop trusting"), item, QStringLiteral("stopTrusting"));
        stop->setEnabled(!m_busyRows.contains(key));
        connect(stop, &QPushButton::clicked, this, [this, &engine, key, sha256 = entry.sha256] {
            runForRow(key, [&engine, sha256]() -> std::optional<QString> {
                // A false answer is shown under the row as a failure if the row is still listed
                // after the refresh.
                if (engine.untrust(sha256))
                    return std::nullopt;
                return QStringLiteral("This file was no longer on the list.");
            });
        });
        row->addWidget(stop);
        column->addWidget(item);
    }
    return section;
}

} // namespace zarvo
