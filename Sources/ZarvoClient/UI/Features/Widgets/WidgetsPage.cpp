#include "ZarvoClient/UI/Features/Widgets/WidgetsPage.h"

#include "ZarvoClient/UI/Components/Confirmation.h"
#include "ZarvoClient/UI/Components/ViewParts.h"

#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/UI/Components/Symbol.h"
#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Features/Widgets/PasswordVaultExtension.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetPageModel.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetRows.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetViewFactory.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetWindowController.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace zarvo {

namespace {

constexpr qreal blockedOpacity = 0.6;

// The rounded card behind a row.
class RowCard final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        painter.fillPath(shape, Theme::surface());
        painter.setPen(QPen(Theme::separator(), 1));
        painter.drawPath(shape);
    }
};

// The "VPN required" capsule.
class Badge final : public QLabel
{
public:
    explicit Badge(const QString& text, QWidget* parent = nullptr)
        : QLabel(text, parent)
    {
        setObjectName(QStringLiteral("vpnRequiredBadge"));
        setFont(Theme::font(8, QFont::DemiBold));
        setContentsMargins(4, 1, 4, 1);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, Theme::warning());
        setPalette(palette);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = Theme::warning();
        fill.setAlphaF(0.16);
        const qreal radius = height() / 2.0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        painter.end();
        QLabel::paintEvent(event);
    }
};

QIcon symbolIcon(const QString& symbol, const QColor& colour, qreal pointSize)
{
    // Drawn at twice the size so the icon stays sharp on dense screens.
    const int side = int(std::ceil(Symbol::sideFor(pointSize) * 2));
    return QIcon(QPixmap::fromImage(Symbol::image(symbol, colour, side)));
}

QSize symbolSize(qreal pointSize)
{
    const int side = int(std::ceil(Symbol::sideFor(pointSize)));
    return { side, side };
}

QToolButton* borderedButton(const QString& label, const QString& symbol, const QString& tip, const char* name)
{
    auto* button = new QToolButton;
    button->setObjectName(QString::fromLatin1(name));
    button->setText(label);
    button->setToolTip(tip);
    button->setFont(Theme::font(9, QFont::Medium));
    button->setIcon(symbolIcon(symbol, Theme::textPrimary(), 9));
    button->setIconSize(symbolSize(9));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3; border-radius: 5px;"
                       " padding: 2px 6px; } QToolButton:disabled { color: %4; }")
            .arg(ViewParts::css(Theme::textPrimary()), ViewParts::css(Theme::surfaceRaised()),
                ViewParts::css(Theme::textTertiary()), ViewParts::css(Theme::textTertiary())));
    return button;
}

QToolButton* plainSymbolButton(const QString& symbol, const QColor& colour, qreal pointSize, const char* name)
{
    auto* button = new QToolButton;
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    button->setIcon(symbolIcon(symbol, colour, pointSize));
    button->setIconSize(symbolSize(pointSize));
    return button;
}

} // namespace

WidgetsPage::WidgetsPage(
    WidgetPageModel& model, WidgetWindowController& windows, const WidgetViewFactory& factory, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_windows(windows)
    , m_factory(factory)
{
    setObjectName(QStringLiteral("widgetsPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(ViewParts::pageTitle(QStringLiteral("Widgets"), nullptr, QStringLiteral("heading")));

    auto* setting = new QHBoxLayout;
    auto* settingTexts = new QVBoxLayout;
    settingTexts->setSpacing(2);
    settingTexts->addWidget(ViewParts::text(QStringLiteral("Always visible"), Theme::font(11), Theme::textPrimary(),
        nullptr, QStringLiteral("alwaysVisibleLabel")));
    auto* explanation
        = ViewParts::paragraph(QStringLiteral("Keep widget windows on screen even when the app is on another page."),
            Theme::font(9), Theme::textSecondary(), nullptr, QStringLiteral("alwaysVisibleExplanation"));
    settingTexts->addWidget(explanation);
    setting->addLayout(settingTexts, 1);
    m_alwaysVisibleSwitch = new QCheckBox;
    m_alwaysVisibleSwitch->setObjectName(QStringLiteral("alwaysVisibleSwitch"));
    // The switch shows no text of its own; the words beside it name it.
    m_alwaysVisibleSwitch->setAccessibleName(QStringLiteral("Always visible"));
    m_alwaysVisibleSwitch->setAccessibleDescription(explanation->text());
    // Until the settings are read.
    m_alwaysVisibleSwitch->setEnabled(false);
    setting->addWidget(m_alwaysVisibleSwitch);
    column->addLayout(setting);

    m_rows = new QVBoxLayout;
    m_rows->setSpacing(12);
    column->addLayout(m_rows);
    column->addStretch(1);
    scroll->setWidget(content);
    scroll->widget()->setAutoFillBackground(false);

    m_windows.settings().readPage(this, [this](const WidgetSettings::PageValues& values) {
        m_active = values.active;
        m_alwaysVisible = values.alwaysVisible;
        m_alwaysVisibleSwitch->setChecked(m_alwaysVisible);
        m_alwaysVisibleSwitch->setEnabled(true);
        connect(m_alwaysVisibleSwitch, &QCheckBox::toggled, this, &WidgetsPage::setAlwaysVisible);
        m_loaded = true;
        rebuildRows();
        connect(&m_model, &WidgetPageModel::changed, this, &WidgetsPage::rebuildRows);
    });
}

QStringList WidgetsPage::rowIds() const
{
    QStringList ids;
    for (int i = 0; i < m_rows->count(); ++i)
        if (const QWidget* card = m_rows->itemAt(i)->widget())
            ids.append(card->property("widgetId").toString());
    return ids;
}

QWidget* WidgetsPage::shownRow(const QString& widgetId) const
{
    for (int i = 0; i < m_rows->count(); ++i)
        if (QWidget* card = m_rows->itemAt(i)->widget(); card && card->property("widgetId").toString() == widgetId)
            return card;
    return nullptr;
}

void WidgetsPage::toggle(const WidgetDescriptor& widget)
{
    if (m_active.contains(widget.id)) {
        m_active.removeAll(widget.id);
        m_windows.close(widget.id);
    } else {
        m_active.append(widget.id);
        m_windows.open(widget, m_model);
    }
    m_windows.settings().writeActive(m_active);
    rebuildRows();
}

void WidgetsPage::open(const WidgetDescriptor& widget)
{
    m_windows.open(widget, m_model);
}

void WidgetsPage::clearData(const WidgetDescriptor& widget)
{
    m_factory.clearData(widget.id);
    EventBus::shared().publish(AppEvents::widgetEntriesChanged { widget.id });
}

void WidgetsPage::setAlwaysVisible(bool on)
{
    if (on == m_alwaysVisible)
        return;
    m_alwaysVisible = on;
    m_windows.settings().writeAlwaysVisible(on);
    if (m_alwaysVisibleSwitch->isChecked() != on)
        m_alwaysVisibleSwitch->setChecked(on);
}

void WidgetsPage::rebuildRows()
{
    // The control with the keyboard, by its card and name, gets it back in its new card; the page holds it
    // meanwhile, as a card that hides would hand it on along the window's chain.
    const QWidget* focused = window()->focusWidget();
    QString focusedCard;
    QString focusedName;
    for (int i = 0; i < m_rows->count(); ++i) {
        if (const QWidget* card = m_rows->itemAt(i)->widget(); card && focused && card->isAncestorOf(focused)) {
            focusedCard = card->property("widgetId").toString();
            focusedName = focused->objectName();
            setFocus(Qt::OtherFocusReason);
        }
    }
    ViewParts::clearLater(m_rows);
    // Cards made after the shell ordered its Tab stops would come after its navigation: they follow the switch
    // above them.
    QWidget* last = m_alwaysVisibleSwitch;
    for (const WidgetDescriptor& widget : WidgetRows::listed(m_model.ossiaEnabled(), m_model.ossiaEverGranted())) {
        QWidget* card = row(widget);
        m_rows->addWidget(card);
        for (QWidget* stop : ViewParts::tabStops(card)) {
            QWidget::setTabOrder(last, stop);
            last = stop;
        }
    }
    if (!focusedCard.isEmpty())
        refocus(focusedCard, focusedName);
}

void WidgetsPage::refocus(const QString& widgetId, const QString& name)
{
    QWidget* card = shownRow(widgetId);
    if (card == nullptr)
        return;
    if (isVisible())
        card->show();
    for (const QString& control : { name, QStringLiteral("toggleButton") }) {
        auto* target = card->findChild<QWidget*>(control);
        if (target != nullptr && target->isEnabled()) {
            target->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

QWidget* WidgetsPage::row(const WidgetDescriptor& widget)
{
    const bool active = m_active.contains(widget.id);
    const bool blocked = WidgetRows::isBlocked(widget, m_model.connectionState());
    const bool usable = WidgetRows::canSwitchOrOpen(widget, m_model.connectionState());

    auto* card = new RowCard;
    card->setObjectName(QStringLiteral("widgetRow"));
    card->setProperty("widgetId", widget.id);
    card->setProperty("blocked", blocked);
    auto* line = new QHBoxLayout(card);
    line->setContentsMargins(11, 11, 11, 11);
    line->setSpacing(6);

    auto* iconSlot = new QWidget;
    iconSlot->setFixedWidth(26);
    auto* iconLayout = new QHBoxLayout(iconSlot);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    QWidget* icon = widget.id == QLatin1String("ossia")
        ? m_factory.makeAssistantMark()
        : new SymbolView(widget.systemImage, blocked ? Theme::textTertiary() : Theme::accent(), 15);
    icon->setObjectName(QStringLiteral("rowIcon"));
    iconLayout->addWidget(icon, 0, Qt::AlignCenter);
    line->addWidget(iconSlot);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    title->addWidget(ViewParts::text(
        widget.name, Theme::font(12, QFont::Medium), Theme::textPrimary(), nullptr, QStringLiteral("rowName")));
    if (blocked)
        title->addWidget(new Badge(QStringLiteral("VPN required")));
    title->addStretch(1);
    texts->addLayout(title);
    auto* summary = ViewParts::paragraph(
        widget.summary, Theme::font(9), Theme::textSecondary(), nullptr, QStringLiteral("rowSummary"));
    texts->addWidget(summary);
    line->addLayout(texts, 1);
    line->addSpacing(6);

    if (widget.id == QLatin1String("password-vault")) {
        auto* extension = borderedButton(QStringLiteral("Get the extension"), QStringLiteral("arrow.up.right.square"),
            QStringLiteral("Open the Zarvo Password Vault extension in the Chrome Web Store"), "extensionButton");
        connect(extension, &QToolButton::clicked, this, [this] { PasswordVaultExtension::open(this, m_launches); });
        line->addWidget(extension);
    }
    if (active) {
        auto* open = borderedButton(QStringLiteral("Open"), QStringLiteral("macwindow"),
            QStringLiteral("Reopen this widget's window"), "openButton");
        open->setEnabled(usable);
        connect(open, &QToolButton::clicked, this, [this, widget] { this->open(widget); });
        line->addWidget(open);
    }
    auto* toggle = active ? plainSymbolButton(QStringLiteral("minus.circle"), Theme::danger(), 15, "toggleButton")
                          : plainSymbolButton(QStringLiteral("plus.circle"), Theme::accent(), 15, "toggleButton");
    toggle->setEnabled(usable);
    // Icon-only: its words are for the tooltip and the screen reader.
    const QString toggleWords = (active ? QStringLiteral("Remove %1") : QStringLiteral("Add %1")).arg(widget.name);
    toggle->setToolTip(toggleWords);
    toggle->setAccessibleName(toggleWords);
    connect(toggle, &QToolButton::clicked, this, [this, widget] { this->toggle(widget); });
    line->addWidget(toggle);

    if (widget.ownsData) {
        auto* more = plainSymbolButton(QStringLiteral("ellipsis"), Theme::textSecondary(), 11, "moreButton");
        more->setFixedWidth(18);
        const QString moreWords = QStringLiteral("More for %1").arg(widget.name);
        more->setToolTip(moreWords);
        more->setAccessibleName(moreWords);
        more->setPopupMode(QToolButton::InstantPopup);
        more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
        auto* menu = new QMenu(more);
        QAction* clear = menu->addAction(QStringLiteral("Clear data"));
        clear->setObjectName(QStringLiteral("clearDataAction"));
        connect(clear, &QAction::triggered, this, [this, widget] {
            Confirmation::ask(this, QStringLiteral("clearDataConfirmation"),
                QStringLiteral("Clear everything kept in %1?").arg(widget.name),
                QStringLiteral("Every entry of this widget is deleted from this computer. This cannot be undone."),
                QStringLiteral("Clear data"), [this, widget] { clearData(widget); });
        });
        more->setMenu(menu);
        line->addWidget(more);
    }

    if (blocked) {
        auto* dimmed = new QGraphicsOpacityEffect(card);
        dimmed->setOpacity(blockedOpacity);
        card->setGraphicsEffect(dimmed);
    }
    return card;
}

} // namespace zarvo
