/*
 * Builds the shared dialog frame and keeps it fitted to its parent. The constructor assembles
 * card, header, optional subject, content and buttons in one pass, taking icon and colour from
 * symbol() and tint(). Afterwards three event hooks do the work: the event filter follows the
 * parent's size, showEvent() puts the focus on the first action, and paintEvent() dims what lies
 * behind the card. The buttons bring their own click handlers from the caller; the modal neither
 * hides nor deletes itself.
 */
#include "ZarvoClient/UI/Features/Transfer/TransferModal.h"

#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/Transfer/ElidedText.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace zarvo {

namespace {

// Also used by TransferModalField to work out how much text fits, so the two stay in step when the
// width changes.
constexpr int cardWidth = 340;

// Paints the card's rounded background and its faint outline.
class Card final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Inset by half a pixel so that the one-pixel outline, which is centred on the path, falls
        // inside the widget and is not clipped at the edges.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = Theme::background();
        fill.setAlphaF(0.97f);
        painter.setBrush(fill);
        painter.setPen(QPen(QColor(255, 255, 255, int(0.08 * 255)), 1));
        painter.drawRoundedRect(area, 14, 14);
    }
};

// A tinted disc with the symbol at its centre. The widget paints the disc itself, and the
// SymbolView child lies over it.
class Badge final : public QWidget
{
public:
    Badge(const QString& symbol, const QColor& tint, QWidget* parent)
        : QWidget(parent)
        , m_tint(tint)
    {
        setFixedSize(34, 34);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new SymbolView(symbol, tint, 17, this), 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_tint;
        fill.setAlphaF(0.14f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(rect());
    }

private:
    QColor m_tint;
};

// The file name in a rounded box. Eliding in the middle keeps the start of the name and its
// extension visible when it is too long.
class SubjectBox final : public QWidget
{
public:
    SubjectBox(const QString& subject, QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("transferSubject"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(9, 9, 9, 9);
        auto* text
            = new ElidedText(subject, Theme::font(11, QFont::Medium), Theme::textPrimary(), Qt::ElideMiddle, this);
        text->setObjectName(QStringLiteral("transferSubjectText"));
        layout->addWidget(text);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::surface());
        painter.drawRoundedRect(rect(), 8, 8);
    }
};

} // namespace

QString TransferModal::symbol(Kind kind)
{
    switch (kind) {
    case Kind::incoming:
        return QStringLiteral("tray.and.arrow.down.fill");
    case Kind::pending:
        return QStringLiteral("hourglass");
    case Kind::success:
        return QStringLiteral("checkmark.circle.fill");
    case Kind::error:
        return QStringLiteral("exclamationmark.triangle.fill");
    }
    // Reached only if a value outside the enumerators is cast to Kind.
    return {};
}

const QColor& TransferModal::tint(Kind kind)
{
    switch (kind) {
    case Kind::incoming:
        return Theme::accent();
    case Kind::pending:
        return Theme::warning();
    case Kind::success:
        return Theme::success();
    case Kind::error:
        return Theme::danger();
    }
    return Theme::accent();
}

// Returns a button without a parent; the modal's constructor adopts it when it is passed as an
// action. Until then the caller has to keep hold of it.
QPushButton* TransferModal::button(const QString& text, const QString& objectName, ButtonStyle style)
{
    auto* button = new QPushButton(text);
    button->setObjectName(objectName);
    button->setFont(Theme::font(11, QFont::Medium));
    button->setCursor(Qt::PointingHandCursor);
    // For a prominent button this value is replaced further down, where the border takes the
    // accent colour like the fill; so the separator colour serves bordered buttons alone.
    const QColor& edge = style == ButtonStyle::destructive ? Theme::danger() : Theme::separator();
    const QString fill
        = style == ButtonStyle::prominent ? ViewParts::css(Theme::accent()) : ViewParts::css(Theme::surface());
    const QString text_
        = style == ButtonStyle::destructive ? ViewParts::css(Theme::danger()) : ViewParts::css(Theme::textPrimary());
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                       "border-radius: 6px; padding: 3px 10px; }")
            .arg(fill, text_, ViewParts::css(style == ButtonStyle::prominent ? Theme::accent() : edge)));
    return button;
}

TransferModal::TransferModal(Kind kind, const QString& kicker, const QString& title,
    const std::optional<QString>& subject, QWidget* content, const QList<QPushButton*>& actions, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
{
    setObjectName(QStringLiteral("transferModal"));
    // Mouse events that the modal does not handle stop here; without this they would travel on to
    // the parent, and a click on the backdrop could act on the view behind it.
    setAttribute(Qt::WA_NoMousePropagation);
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }

    auto* card = new Card(this);
    card->setObjectName(QStringLiteral("transferModalCard"));
    card->setFixedWidth(cardWidth);
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(26);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, int(0.33 * 255)));
    card->setGraphicsEffect(shadow);

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(11);
    header->addWidget(new Badge(symbol(kind), tint(kind), card), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* kickerLabel = new QLabel(kicker.toUpper(), card);
    kickerLabel->setObjectName(QStringLiteral("transferKicker"));
    kickerLabel->setTextFormat(Qt::PlainText);
    kickerLabel->setFont(Theme::font(8, QFont::DemiBold));
    kickerLabel->setStyleSheet(QStringLiteral("color: %1;").arg(ViewParts::css(tint(kind))));
    auto* titleLabel = new QLabel(title, card);
    titleLabel->setObjectName(QStringLiteral("transferTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setWordWrap(true);
    titleLabel->setFont(Theme::font(13, QFont::DemiBold));
    titleLabel->setStyleSheet(QStringLiteral("color: %1;").arg(ViewParts::css(Theme::textPrimary())));
    texts->addWidget(kickerLabel);
    texts->addWidget(titleLabel);
    header->addLayout(texts, 1);
    column->addLayout(header);

    if (subject)
        column->addWidget(new SubjectBox(*subject, card));
    // Reparenting hands ownership to the card, so content and buttons are deleted with the modal.
    if (content) {
        content->setParent(card);
        column->addWidget(content);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    for (QPushButton* action : actions) {
        action->setParent(card);
        buttons->addWidget(action);
    }
    column->addLayout(buttons);

    auto* centre = new QVBoxLayout(this);
    centre->addWidget(card, 0, Qt::AlignCenter);
    // The first action is the one that backs out (decline, cancel, close): Escape takes it, and the keyboard
    // starts on it, never on the one that accepts.
    if (!actions.isEmpty()) {
        m_backOut = actions.first();
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        // Limits Escape to moments when the focus is in the modal or one of its children, so
        // another modal over the same parent does not compete for the key.
        escape->setContext(Qt::WidgetWithChildrenShortcut);
        // click() goes through the button's own signal, so Escape runs the same handler as a mouse
        // click and does nothing while the button is disabled.
        connect(escape, &QShortcut::activated, m_backOut, &QPushButton::click);
    }
}

void TransferModal::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_backOut)
        m_backOut->setFocus(Qt::OtherFocusReason);
}

// Keeps the backdrop as large as the parent. The event is passed on to the base class, which does
// not consume it, so the parent still handles its own resize.
bool TransferModal::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void TransferModal::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, int(0.45 * 255)));
}

// Elides the value by pixel width before it is set: the card is 340 wide with margins of 20 on
// both sides, which leaves 300 for a line and 600 for two. Text that measures less than 600 stays
// whole.
TransferModalField::TransferModalField(const QString& label, const QString& value, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto* labelText = new QLabel(label.toUpper(), this);
    labelText->setObjectName(QStringLiteral("transferFieldLabel"));
    labelText->setTextFormat(Qt::PlainText);
    labelText->setFont(Theme::font(8, QFont::DemiBold));
    labelText->setStyleSheet(QStringLiteral("color: %1;").arg(ViewParts::css(Theme::textTertiary())));
    auto* valueText = new QLabel(this);
    valueText->setObjectName(QStringLiteral("transferFieldValue"));
    valueText->setTextFormat(Qt::PlainText);
    valueText->setWordWrap(true);
    valueText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    const QFont mono = Theme::monospaced(13);
    valueText->setFont(mono);
    valueText->setStyleSheet(QStringLiteral("color: %1;").arg(ViewParts::css(Theme::textSecondary())));
    // Two lines at most: the middle goes, the start and the end stay.
    valueText->setText(QFontMetrics(mono).elidedText(value, Qt::ElideMiddle, 2 * (cardWidth - 40)));
    column->addWidget(labelText);
    column->addWidget(valueText);
}

} // namespace zarvo
