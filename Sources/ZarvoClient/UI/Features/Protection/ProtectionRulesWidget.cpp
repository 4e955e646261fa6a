#include "ZarvoClient/UI/Features/Protection/ProtectionRulesWidget.h"

#include "ZarvoClient/UI/Components/Banner.h"
#include "ZarvoClient/UI/Components/Confirmation.h"
#include "ZarvoClient/UI/Components/Format.h"
#include "ZarvoClient/UI/Components/ModelRowsView.h"
#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/Protection/DetectionBadge.h"
#include "ZarvoClient/UI/Features/Protection/ProtectionRules.h"
#include "ZarvoClient/UI/Features/Protection/ProtectionViewModel.h"
#include "ZarvoPlatform/FileReveal.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zarvo {

using namespace ViewParts;

namespace {

QString rowKeyOfQuarantine(const QString& id)
{
    return QStringLiteral("quarantine:") + id;
}

QString rowKeyOfTrust(const QString& sha256)
{
    return QStringLiteral("trusted:") + sha256;
}

// The focused control inside `part`, if any.
QWidget* focusedIn(const QWidget* part)
{
    QWidget* focused = part != nullptr ? part->window()->focusWidget() : nullptr;
    return focused != nullptr && part->isAncestorOf(focused) ? focused : nullptr;
}

// A capsule with a dot and "Label: on".
QWidget* statusPill(const QString& label, bool isOn, const QColor& onColor, QWidget* parent, const QString& name)
{
    const QColor stateColour = isOn ? onColor : Theme::textTertiary();
    auto* pill = new QWidget(parent);
    pill->setObjectName(name);
    pill->setAttribute(Qt::WA_StyledBackground);
    QColor fill = stateColour;
    fill.setAlphaF(stateColour.alphaF() * 0.12);
    pill->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: 9px; }").arg(name, ViewParts::css(fill)));
    auto* row = new QHBoxLayout(pill);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(4);
    row->addWidget(dot(stateColour, 6, pill), 0, Qt::AlignVCenter);
    row->addWidget(text(ProtectionRules::pillText(label, isOn), 10, isOn ? onColor : Theme::textSecondary(), pill,
        name + QStringLiteral("Text"), QFont::Medium));
    pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return pill;
}

} // namespace

ProtectionRulesWidget::ProtectionRulesWidget(ProtectionViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("protectionRulesWidget"));
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);
    m_scroll = verticalScroll(this, QStringLiteral("protectionScroll"));
    m_root->addWidget(m_scroll, 1);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("protectionContent"));
    m_content = new QVBoxLayout(content);
    m_content->setContentsMargins(12, 12, 12, 12);
    m_content->setSpacing(10);
    auto* switches = new QWidget(content);
    switches->setObjectName(QStringLiteral("protectionSwitches"));
    auto* switchColumn = new QVBoxLayout(switches);
    switchColumn->setContentsMargins(0, 0, 0, 0);
    switchColumn->setSpacing(10);
    m_categoryRows = new ModelRowsView(
        m_model.categories(), [this](int row, QWidget* holder) { return categoryRow(row, holder); }, switches);
    m_categoryRows->column()->setSpacing(10);
    switchColumn->addWidget(m_categoryRows);
    switchColumn->addWidget(divider(switches));
    switchColumn->addWidget(text(QStringLiteral("How it watches"), 9, Theme::textTertiary(), switches,
        QStringLiteral("featuresTitle"), QFont::DemiBold));
    m_featureRows = new ModelRowsView(
        m_model.features(),
        [this](int row, QWidget* holder) { return toggleRow(m_model.features().rowAt(row), holder); }, switches);
    m_featureRows->column()->setSpacing(10);
    switchColumn->addWidget(m_featureRows);
    switchColumn->addWidget(divider(switches));
    m_content->addWidget(switches);
    auto* detections = new QWidget(content);
    detections->setObjectName(QStringLiteral("detections"));
    m_detectionsColumn = new QVBoxLayout(detections);
    m_detectionsColumn->setContentsMargins(0, 0, 0, 0);
    m_detectionsColumn->setSpacing(6);
    m_detectionRows = new ModelRowsView(
        m_model.detections(), [this](int row, QWidget* parent) { return detectionRow(row, parent); }, detections);
    m_detectionRows->column()->setSpacing(6);
    m_detectionsColumn->addWidget(m_detectionRows);
    m_content->addWidget(detections);
    m_content->addStretch();
    m_scroll->setWidget(content);
    content->setAutoFillBackground(false);

    m_model.openRules();
    connect(&m_model, &ProtectionViewModel::rulesChanged, this, &ProtectionRulesWidget::showRules);
    connect(&m_model, &ProtectionViewModel::capabilityChanged, this, &ProtectionRulesWidget::updateTop);
    connect(&m_model, &ProtectionViewModel::securityAlertArrived, this, [this] {
        if (isVisible() && m_model.detectionPage() == 0)
            refresh();
    });
    connect(&m_model, &ProtectionViewModel::policyChanged, this, [this] {
        if (isVisible())
            refresh();
    });
    showRules();
}

void ProtectionRulesWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

qsizetype ProtectionRulesWidget::detectionPage() const
{
    return m_model.detectionPage();
}

void ProtectionRulesWidget::refresh()
{
    m_model.refreshRules();
}

void ProtectionRulesWidget::showRules()
{
    updateTop();
    updateSwitches();
    updateDetectionParts();
    updateFileSections();
}

void ProtectionRulesWidget::updateTop()
{
    dropLater(m_top);
    m_top = new QWidget(this);
    m_top->setObjectName(QStringLiteral("protectionTop"));
    auto* topColumn = new QVBoxLayout(m_top);
    topColumn->setContentsMargins(0, 0, 0, 0);
    topColumn->setSpacing(0);
    topColumn->addWidget(statusLine(m_top));
    // The capability summary as the last refresh read it, on the view-model's queue: it asks the signature
    // library and the settings, which are files.
    if (!m_model.note().isEmpty()) {
        topColumn->addSpacing(8);
        auto* notice = new Banner(Banner::Kind::warning, m_model.note(), {}, m_top);
        notice->setObjectName(QStringLiteral("capabilityBanner"));
        topColumn->addWidget(notice);
    }
    m_root->insertWidget(0, m_top);
}

void ProtectionRulesWidget::updateSwitches()
{
    // Rows follow their own category; what all rows show besides it remakes them all.
    const std::optional<QString> applying = m_model.applying();
    const PolicyRules rules = m_model.policyRules();
    const QMap<QString, QString> unavailable = m_model.locallyUnavailable();
    if (applying == m_rowsApplying && rules == m_rowsRules && unavailable == m_rowsUnavailable)
        return;
    m_rowsApplying = applying;
    m_rowsRules = rules;
    m_rowsUnavailable = unavailable;
    m_categoryRows->remake();
    m_featureRows->remake();
}

// A rule category's switch, under its group's title when it is the first of the group.
QWidget* ProtectionRulesWidget::categoryRow(int row, QWidget* parent)
{
    const CategoryListModel& categories = m_model.categories();
    const ProtectionCategory& category = categories.rowAt(row);
    if (row > 0 && categories.rowAt(row - 1).group == category.group)
        return toggleRow(category, parent);
    auto* holder = new QWidget(parent);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(text(category.group.value_or(QString()), 9, Theme::textTertiary(), holder,
        QStringLiteral("groupTitle"), QFont::DemiBold));
    column->addWidget(toggleRow(category, holder));
    return holder;
}

void ProtectionRulesWidget::updateDetectionParts()
{
    QWidget* section = m_detectionRows->parentWidget();
    const bool empty = m_model.detections().isEmpty();
    // The header and the pager are made anew on each load; the keyboard stays on the same control, or beside it.
    const QWidget* before = focusedIn(m_detectionsHeader);
    if (before == nullptr)
        before = focusedIn(m_detectionsFooter);
    const QString focused = before != nullptr ? before->objectName() : QString();
    // Held by the list meanwhile: a hidden control hands the focus on along the window's chain and scrolls there.
    if (before != nullptr)
        m_detectionRows->setFocus(Qt::OtherFocusReason);
    dropLater(m_detectionsHeader);
    m_detectionsHeader = new QWidget(section);
    auto* top = new QVBoxLayout(m_detectionsHeader);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(text(QStringLiteral("Detections"), 9, Theme::textTertiary(), m_detectionsHeader,
        QStringLiteral("detectionsTitle"), QFont::DemiBold));
    header->addStretch();
    QToolButton* reload = symbolButton(QStringLiteral("arrow.clockwise"), Theme::textTertiary(), 9, m_detectionsHeader,
        QStringLiteral("refreshDetections"), QStringLiteral("Refresh"));
    connect(reload, &QToolButton::clicked, this, &ProtectionRulesWidget::refresh);
    header->addWidget(reload);
    if (!empty) {
        QPushButton* clear = miniButton(QStringLiteral("Clear"), m_detectionsHeader, QStringLiteral("clearDetections"));
        clear->setAccessibleDescription(QStringLiteral("Deletes the detection history"));
        // One key would erase a security record: asked as the scan history's "Clear all" is.
        connect(clear, &QPushButton::clicked, this, [this] {
            Confirmation::ask(this, QStringLiteral("clearDetectionsConfirmation"),
                QStringLiteral("Clear the detection history?"),
                QStringLiteral("The list of what was flagged on this computer is removed. Quarantined and trusted "
                               "files stay as they are."),
                QStringLiteral("Clear all"), [this] { m_model.clearDetections(); });
        });
        header->addWidget(clear);
    }
    top->addLayout(header);
    if (!m_model.detectionsNote().isEmpty()) {
        top->addWidget(paragraph(
            m_model.detectionsNote(), 9, Theme::textSecondary(), m_detectionsHeader, QStringLiteral("detectionsNote")));
    }
    m_detectionsColumn->insertWidget(0, m_detectionsHeader);

    dropLater(m_detectionsFooter);
    m_detectionsFooter = new QWidget(section);
    auto* bottom = new QVBoxLayout(m_detectionsFooter);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(6);
    const qsizetype page = m_model.detectionPage();
    if (empty) {
        bottom->addWidget(text(ProtectionRules::emptyDetectionsText(page), 9, Theme::textSecondary(),
            m_detectionsFooter, QStringLiteral("detectionsEmpty")));
    }
    if (ProtectionRules::showsPager(page, m_model.hasOlderDetections())) {
        auto* pager = new QHBoxLayout;
        pager->setContentsMargins(0, 2, 0, 0);
        pager->setSpacing(6);
        QPushButton* newer = miniButton(QStringLiteral("Newer"), m_detectionsFooter, QStringLiteral("newerDetections"));
        newer->setEnabled(page > 0);
        connect(newer, &QPushButton::clicked, this, [this, page] { m_model.showPage(page - 1); });
        QPushButton* older = miniButton(QStringLiteral("Older"), m_detectionsFooter, QStringLiteral("olderDetections"));
        older->setEnabled(m_model.hasOlderDetections());
        connect(older, &QPushButton::clicked, this, [this, page] { m_model.showPage(page + 1); });
        pager->addWidget(newer);
        pager->addWidget(older);
        pager->addWidget(text(ProtectionRules::pageLabel(page), 8, Theme::textTertiary(), m_detectionsFooter,
            QStringLiteral("pageLabel")));
        pager->addStretch();
        bottom->addLayout(pager);
    }
    m_detectionsColumn->addWidget(m_detectionsFooter);
    if (before == nullptr)
        return;
    // The pager's other button when one is no longer usable on the new page.
    for (const QString& name : { focused, QStringLiteral("newerDetections"), QStringLiteral("olderDetections"),
             QStringLiteral("refreshDetections") }) {
        for (QWidget* part : { m_detectionsHeader, m_detectionsFooter }) {
            auto* control = part->findChild<QWidget*>(name);
            if (control != nullptr && control->isEnabled()) {
                part->show();
                control->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
    }
}

void ProtectionRulesWidget::updateFileSections()
{
    const auto place = [this](QWidget*& section, ModelRowsView*& rows, bool wanted, const QString& name, int at) {
        if (!wanted) {
            // Its last row went with the focus: onto the detections' list rather than along the window's chain.
            if (focusedIn(section) != nullptr)
                m_detectionRows->setFocus(Qt::OtherFocusReason);
            dropLater(section);
            section = nullptr;
            rows = nullptr;
        } else if (!section) {
            section = fileSection(name, rows, m_scroll->widget());
            m_content->insertWidget(at, section);
        }
    };
    // After the switches and the detections.
    place(
        m_quarantineSection, m_quarantineRows, !m_model.quarantine().isEmpty(), QStringLiteral("quarantineSection"), 2);
    place(m_trustedSection, m_trustedRows, !m_model.trusted().isEmpty(), QStringLiteral("trustedSection"),
        m_quarantineSection ? 3 : 2);
    if (m_quarantineSection) {
        m_quarantineSection->findChild<QLabel*>(QStringLiteral("quarantineTitle"))
            ->setText(ProtectionRules::quarantineTitle(m_model.quarantine().rowCount()));
    }
    if (m_trustedSection) {
        m_trustedSection->findChild<QLabel*>(QStringLiteral("trustedTitle"))
            ->setText(ProtectionRules::trustedTitle(m_model.trusted().rowCount()));
    }
}

// A divider, then the titled list of quarantined or trusted files.
QWidget* ProtectionRulesWidget::fileSection(const QString& name, ModelRowsView*& rows, QWidget* parent)
{
    const bool quarantine = name == QLatin1String("quarantineSection");
    auto* holder = new QWidget(parent);
    auto* outer = new QVBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(10);
    outer->addWidget(divider(holder));
    auto* section = new QWidget(holder);
    section->setObjectName(name);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(text(QString(), 9, Theme::textTertiary(), section,
        quarantine ? QStringLiteral("quarantineTitle") : QStringLiteral("trustedTitle"), QFont::DemiBold));
    if (quarantine) {
        rows = new ModelRowsView(
            m_model.quarantine(), [this](int row, QWidget* parent) { return quarantineRow(row, parent); }, section);
    } else {
        rows = new ModelRowsView(
            m_model.trusted(), [this](int row, QWidget* parent) { return trustedRow(row, parent); }, section);
    }
    rows->column()->setSpacing(6);
    column->addWidget(rows);
    outer->addWidget(section);
    return holder;
}

QWidget* ProtectionRulesWidget::statusLine(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("statusLine"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(12, 10, 12, 0);
    row->setSpacing(10);
    row->addWidget(statusPill(QStringLiteral("Detection"), m_model.detectionActive(), Theme::success(), line,
        QStringLiteral("detectionPill")));
    row->addWidget(statusPill(
        QStringLiteral("Blocking"), m_model.blockingActive(), Theme::success(), line, QStringLiteral("blockingPill")));
    row->addStretch();
    return line;
}

QWidget* ProtectionRulesWidget::toggleRow(const ProtectionCategory& category, QWidget* parent)
{
    const ProtectionRules::SwitchState state = ProtectionRules::switchState(
        category, m_model.policyRules(), m_model.locallyUnavailable(), m_model.applying().has_value());
    auto* item = new QWidget(parent);
    item->setObjectName(QStringLiteral("row-") + category.id);
    auto* column = new QVBoxLayout(item);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    auto* toggle = new QCheckBox(category.name, item);
    toggle->setObjectName(QStringLiteral("switch-") + category.id);
    toggle->setFont(Theme::font(Theme::bodySize));
    toggle->setChecked(category.enabled);
    toggle->setEnabled(state.usable);
    connect(toggle, &QCheckBox::clicked, this, [this, id = category.id](bool on) { m_model.setSwitch(id, on); });
    line->addWidget(toggle);
    if (m_model.applying() == category.id) {
        auto* spinner = new QProgressBar(item);
        spinner->setObjectName(QStringLiteral("applying"));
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
        column->addWidget(paragraph(QStringLiteral("Your administrator requires this to stay on."), 9, Theme::info(),
            item, QStringLiteral("requiredNote")));
    }
    if (state.reason)
        column->addWidget(paragraph(*state.reason, 9, Theme::textTertiary(), item, QStringLiteral("reason")));
    column->addWidget(paragraph(category.desc, 9, Theme::textSecondary(), item, QStringLiteral("description")));
    if (category.caution)
        column->addWidget(paragraph(*category.caution, 9, Theme::warning(), item, QStringLiteral("caution")));
    return item;
}

QWidget* ProtectionRulesWidget::detectionRow(int row, QWidget* parent)
{
    const FindingListModel& detections = m_model.detections();
    const SecurityFinding& finding = detections.rowAt(row);
    const bool expanded = m_expandedDetection == finding.id;
    const bool busy = detections.isBusy(finding.id);
    const QString failure = detections.failure(finding.id);
    auto* item = new QWidget(parent);
    item->setObjectName(QStringLiteral("detection-") + finding.id);
    item->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* column = new QVBoxLayout(item);
    column->setContentsMargins(0, 3, 0, 3);
    column->setSpacing(4);

    auto* main = new QHBoxLayout;
    main->setSpacing(8);
    main->addLayout(DetectionBadge::severityDot(finding.severity, item));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    QLabel* name = elided(finding.fileName, Qt::ElideMiddle, 10, Theme::textPrimary(), item,
        QStringLiteral("detectionFile"), QFont::Medium);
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
        if (action == RowAction::reveal) {
            QToolButton* reveal = symbolButton(QStringLiteral("magnifyingglass"), Theme::textSecondary(), 9, item,
                QStringLiteral("reveal"), ProtectionRules::actionTitle(action));
            connect(reveal, &QToolButton::clicked, this, [path = finding.filePath] { FileReveal::reveal(path); });
            main->addWidget(reveal, 0, Qt::AlignTop);
            continue;
        }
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
        connect(button, &QPushButton::clicked, this, [this, action, finding] {
            switch (action) {
            case RowAction::endIt:
            case RowAction::allow:
            case RowAction::allowAndResume:
                m_model.resolveContainment(finding, action == RowAction::endIt);
                break;
            case RowAction::quarantine:
                m_model.quarantineFinding(finding);
                break;
            case RowAction::keep:
                m_model.keepFinding(finding);
                break;
            case RowAction::reveal:
                break;
            }
        });
        main->addWidget(button, 0, Qt::AlignTop);
    }
    QToolButton* expand = symbolButton(expanded ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
        Theme::textTertiary(), 8, item, QStringLiteral("expand"),
        expanded ? QStringLiteral("Hide the details") : QStringLiteral("Show the full details"));
    connect(expand, &QToolButton::clicked, this, [this, id = finding.id, expanded] {
        const std::optional<QString> before = m_expandedDetection;
        m_expandedDetection = expanded ? std::nullopt : std::optional(id);
        for (const std::optional<QString>& changed : { before, m_expandedDetection }) {
            if (changed)
                m_detectionRows->remakeRows(m_model.detections().rowOf(*changed), m_model.detections().rowOf(*changed));
        }
    });
    main->addWidget(expand, 0, Qt::AlignTop);
    ModelRowsView::setRestingControl(item, expand);
    column->addLayout(main);

    if (!failure.isEmpty())
        column->addWidget(paragraph(failure, 9, Theme::danger(), item, QStringLiteral("detectionFailure")));
    if (expanded) {
        QWidget* detail = surface(item, QStringLiteral("detectionDetail"), 6);
        auto* lines = new QVBoxLayout(detail);
        lines->setContentsMargins(8, 8, 8, 8);
        lines->setSpacing(3);
        for (const auto& [label, value] : ProtectionRules::detailLines(finding)) {
            auto* line = new QHBoxLayout;
            line->setSpacing(6);
            QLabel* labelText
                = text(label, 8, Theme::textTertiary(), detail, QStringLiteral("detailLabel"), QFont::DemiBold);
            // 74 points, or more where the font's labels run wider.
            labelText->setFixedWidth(
                std::max(74, labelText->fontMetrics().horizontalAdvance(QStringLiteral("What matched")) + 2));
            line->addWidget(labelText, 0, Qt::AlignTop);
            QLabel* valueText = paragraph(value, 9, Theme::textSecondary(), detail, QStringLiteral("detailValue"));
            valueText->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->addWidget(valueText, 1);
            lines->addLayout(line);
        }
        auto* indent = new QHBoxLayout;
        indent->setContentsMargins(14, 0, 0, 0);
        indent->addWidget(detail);
        column->addLayout(indent);
    }
    return item;
}

QWidget* ProtectionRulesWidget::fileRow(
    const QString& key, const QString& name, const QString& path, const QString& failure, QWidget* parent)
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
    if (!failure.isEmpty())
        column->addWidget(paragraph(failure, 9, Theme::danger(), item, QStringLiteral("rowFailure")));
    return item;
}

QWidget* ProtectionRulesWidget::quarantineRow(int index, QWidget* parent)
{
    const QuarantineListModel& quarantine = m_model.quarantine();
    const QuarantineEntry& entry = quarantine.rowAt(index);
    const bool busy = quarantine.isBusy(entry.id);
    QWidget* item
        = fileRow(rowKeyOfQuarantine(entry.id), entry.name, entry.originalPath, quarantine.failure(entry.id), parent);
    auto* row = static_cast<QHBoxLayout*>(static_cast<QVBoxLayout*>(item->layout())->itemAt(0)->layout());
    const auto remakeRow = [this, id = entry.id] {
        const int at = m_model.quarantine().rowOf(id);
        m_quarantineRows->remakeRows(at, at);
    };
    if (m_confirmingDelete == entry.id) {
        QPushButton* confirm = miniButton(QStringLiteral("Delete for good"), item, QStringLiteral("confirmDelete"));
        confirm->setEnabled(!busy);
        connect(confirm, &QPushButton::clicked, this, [this, id = entry.id] {
            m_confirmingDelete.reset();
            m_model.deleteFromQuarantine(id);
        });
        QPushButton* keep = miniButton(QStringLiteral("Cancel"), item, QStringLiteral("cancelDelete"));
        connect(keep, &QPushButton::clicked, this, [this, remakeRow] {
            m_confirmingDelete.reset();
            remakeRow();
        });
        row->addWidget(confirm);
        row->addWidget(keep);
        ModelRowsView::setRestingControl(item, keep);
    } else {
        QPushButton* putBack = miniButton(QStringLiteral("Put back"), item, QStringLiteral("putBack"));
        putBack->setEnabled(!busy);
        connect(putBack, &QPushButton::clicked, this, [this, id = entry.id] { m_model.restoreFromQuarantine(id); });
        QPushButton* remove = miniButton(QStringLiteral("Delete"), item, QStringLiteral("delete"));
        remove->setEnabled(!busy);
        connect(remove, &QPushButton::clicked, this, [this, id = entry.id, remakeRow] {
            m_confirmingDelete = id;
            remakeRow();
        });
        row->addWidget(putBack);
        row->addWidget(remove);
        ModelRowsView::setRestingControl(item, remove);
    }
    return item;
}

QWidget* ProtectionRulesWidget::trustedRow(int index, QWidget* parent)
{
    const TrustListModel& trusted = m_model.trusted();
    const TrustEntry& entry = trusted.rowAt(index);
    QWidget* item = fileRow(rowKeyOfTrust(entry.sha256), ProtectionRules::lastComponent(entry.path), entry.path,
        trusted.failure(entry.sha256), parent);
    auto* row = static_cast<QHBoxLayout*>(static_cast<QVBoxLayout*>(item->layout())->itemAt(0)->layout());
    QPushButton* stop = miniButton(QStringLiteral("Stop trusting"), item, QStringLiteral("stopTrusting"));
    stop->setEnabled(!trusted.isBusy(entry.sha256));
    connect(stop, &QPushButton::clicked, this, [this, sha256 = entry.sha256] { m_model.stopTrusting(sha256); });
    row->addWidget(stop);
    return item;
}

} // namespace zarvo
