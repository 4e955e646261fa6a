/*
 * Shows a titled card and folds its content by one progress value from 0 to 1. Header clicks, keys
 * and the screen reader's press action go through toggle() to setExpanded(), which either jumps to
 * the end or runs the fold animation; both ways lead to showProgress(), which sets the chevron's
 * angle and the content's height. The chevron's angle is also the record of how far the fold has
 * got, so a new fold starts from there.
 */
#include "ZarvoClient/UI/Components/ExpandableCard.h"

#include "ZarvoClient/UI/Components/AccessibleOverride.h"
#include "ZarvoClient/UI/Components/Motion.h"
#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace zarvo {

namespace {

// The header as a screen reader meets it: a button that expands, with its state and a press action.
class CardHeaderInterface final : public QAccessibleWidget
{
public:
    CardHeaderInterface(QWidget* header, ExpandableCard& card)
        : QAccessibleWidget(header, QAccessible::Button)
        , m_card(card)
    {
    }

    QAccessible::State state() const override
    {
        // Read from the card at each query, so nothing here has to be updated when the card folds.
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = m_card.isExpanded();
        state.collapsed = !m_card.isExpanded();
        return state;
    }

    QStringList actionNames() const override { return { pressAction() }; }

    void doAction(const QString& name) override
    {
        if (name == pressAction())
            m_card.toggle();
    }

private:
    ExpandableCard& m_card;
};

} // namespace

// The header is declared before the chevron and the content before its layout, because each is the
// parent of the next; keep that order in the class.
ExpandableCard::ExpandableCard(const QString& title, const std::optional<QString>& subtitle,
    const std::optional<QString>& systemImage, bool initiallyExpanded, QWidget* parent)
    : QWidget(parent)
    , m_initiallyExpanded(initiallyExpanded)
    , m_header(new QWidget(this))
    , m_chevron(new SymbolView(QStringLiteral("chevron.right"), Theme::textSecondary(), 10, m_header))
    , m_content(new QWidget(this))
    , m_contentLayout(new QVBoxLayout(m_content))
    , m_fold(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("expandableCard"));
    // Maximum makes the size hint the greatest height, so a tall page does not stretch a folded
    // card.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);

    m_header->setObjectName(QStringLiteral("cardHeader"));
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->setAccessibleName(title);
    // Opened from the keyboard as with a click: Tab reaches it, Space or Return folds it.
    m_header->setFocusPolicy(Qt::StrongFocus);
    m_header->installEventFilter(this);
    AccessibleOverride::install(new CardHeaderInterface(m_header, *this));
    m_header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    if (systemImage) {
        auto* symbol = new SymbolView(*systemImage, Theme::accent(), 13, m_header);
        symbol->setObjectName(QStringLiteral("cardSymbol"));
        symbol->setFixedWidth(18);
        row->addWidget(symbol, 0, Qt::AlignVCenter);
    }
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel* titleText = ViewParts::paragraph(title, Theme::font(12, QFont::Medium), Theme::textPrimary(), m_header);
    m_subtitle = ViewParts::paragraph(subtitle.value_or(QString()), Theme::font(10), Theme::textSecondary(), m_header,
        QStringLiteral("cardSubtitle"));
    // Clicks on the texts reach the header, which toggles the card.
    for (QLabel* text : { titleText, m_subtitle })
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
    titles->addWidget(titleText);
    // The label exists even without a subtitle, only hidden and so skipped by the layout;
    // setSubtitle() can then show it later.
    m_subtitle->setVisible(subtitle.has_value());
    titles->addWidget(m_subtitle);
    row->addLayout(titles, 1);
    m_chevron->setObjectName(QStringLiteral("cardChevron"));
    row->addWidget(m_chevron, 0, Qt::AlignVCenter);

    m_content->setObjectName(QStringLiteral("cardContent"));
    m_contentLayout->setContentsMargins(12, 0, 12, 12);
    m_contentLayout->setSpacing(10);
    m_contentLayout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_content->hide();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_content);
    column->addStretch();

    m_fold->setEasingCurve(Motion::easeInOut());
    connect(m_fold, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { showProgress(value.toReal()); });
    // Settles on the end that m_expanded names. Qt does not emit finished for a stop() midway, so
    // an interrupted fold does not jump to its end first.
    connect(m_fold, &QVariantAnimation::finished, this, [this] { showProgress(m_expanded ? 1 : 0); });
}

void ExpandableCard::setSubtitle(const QString& subtitle)
{
    m_subtitle->setText(subtitle);
    m_subtitle->show();
}

QString ExpandableCard::subtitle() const
{
    // Asks whether the label would show if the card did, so the answer is right even before the
    // card is on screen.
    return m_subtitle->isVisibleTo(this) ? m_subtitle->text() : QString();
}

void ExpandableCard::addContent(QWidget* child)
{
    m_contentLayout->addWidget(child);
}

void ExpandableCard::toggle()
{
    // Set before setExpanded(), which with a duration of 0 calls showProgress() at once, and that
    // reads this flag.
    m_opening = !m_expanded;
    setExpanded(!m_expanded, true);
}

void ExpandableCard::bringIntoView()
{
    // Once the layout has taken the content's new height.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Only the nearest scroll area around the card is scrolled; without one nothing
            // happens.
            for (QWidget* above = parentWidget(); above != nullptr; above = above->parentWidget()) {
                if (auto* area = qobject_cast<QScrollArea*>(above)) {
                    area->ensureWidgetVisible(this, 0, 0);
                    return;
                }
            }
        },
        Qt::QueuedConnection);
}

qreal ExpandableCard::chevronAngle() const
{
    return m_chevron->rotation();
}

bool ExpandableCard::eventFilter(QObject* watched, QEvent* event)
{
    // The whole header row takes clicks, not only its texts and symbols.
    if (watched == m_header && event->type() == QEvent::MouseButtonRelease) {
        // The release also arrives when the pointer was dragged off the header, hence the check of
        // its position: letting go outside leaves the card as it was.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && m_header->rect().contains(mouse->position().toPoint()))
            toggle();
        return true;
    }
    if (watched == m_header && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            toggle();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ExpandableCard::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs at each show, so a card of this kind that was folded by hand opens again when its page
    // comes back.
    if (m_initiallyExpanded)
        setExpanded(true, false);
}

void ExpandableCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(card, Theme::surface());
    // A 1-point line inside the edge.
    QPainterPath edge;
    // The path runs half a point inside the edge, so a pen of width 1 covers exactly the outermost
    // point; the radius of 9.5 keeps its corners concentric with the fill's 10.
    edge.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);
    painter.strokePath(edge, QPen(Theme::separator(), 1));
}

void ExpandableCard::setExpanded(bool expanded, bool animated)
{
    m_fold->stop();
    // Where the fold stands now: a chevron stopped at 45 degrees gives 0.5.
    const qreal from = chevronAngle() / 90.0;
    // Changed before the event goes out, since a screen reader may ask for the state as soon as it
    // hears of the change.
    m_expanded = expanded;
    // In a change event the flags name which states changed, not their new values, so both are set
    // whether the card opens or closes.
    QAccessible::State changed;
    changed.expanded = true;
    changed.collapsed = true;
    QAccessibleStateChangeEvent event(m_header, changed);
    QAccessible::updateAccessibility(&event);
    if (!animated || m_animationDuration <= 0) {
        showProgress(expanded ? 1 : 0);
        return;
    }
    m_fold->setDuration(m_animationDuration);
    // A fold reversed halfway runs from 0.5 to its new end without a jump, and still takes the
    // full duration.
    m_fold->setStartValue(from);
    m_fold->setEndValue(expanded ? 1.0 : 0.0);
    m_fold->start();
}

void ExpandableCard::showProgress(qreal progress)
{
    m_chevron->setRotation(90 * progress);
    if (progress <= 0) {
        m_content->hide();
        return;
    }
    // With a size hint of 200, progress 0.25 caps the height at 50. The cap is set before show()
    // so the content does not appear at full height first, and is lifted at the end so content can
    // grow later.
    m_content->setMaximumHeight(progress >= 1 ? QWIDGETSIZE_MAX : int(m_content->sizeHint().height() * progress));
    m_content->show();
    if (m_opening && m_expanded)
        bringIntoView();
    // Cleared once fully open, so a later call, such as the one from showEvent(), does not scroll
    // the page.
    if (progress >= 1)
        m_opening = false;
}

} // namespace zarvo
