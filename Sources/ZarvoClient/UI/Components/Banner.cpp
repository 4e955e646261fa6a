/*
 * Lays out a tinted message strip once, in the constructor: a symbol, then a column with the text
 * and perhaps a button, then perhaps a cross. The kind picks one colour, which the symbol, the
 * text, the button's label and the painted background share. Clicks go straight out as signals and
 * change nothing here, so the owner decides what follows.
 */
#include "ZarvoClient/UI/Components/Banner.h"

#include "ZarvoClient/UI/Components/DismissButton.h"
#include "ZarvoClient/UI/Components/SpokenMessage.h"
#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace zarvo {

Banner::Banner(Kind kind, const QString& text, const Options& options, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
{
    setObjectName(QStringLiteral("banner"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    const QColor& tint = colour(kind);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(8);

    auto* symbol = new SymbolView(symbolName(kind), tint, 11, this);
    symbol->setObjectName(QStringLiteral("bannerSymbol"));
    row->addWidget(symbol, 0, Qt::AlignTop);

    // Has no parent until addLayout() below hands it to the row; the widgets put in it belong to
    // the banner from the start.
    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    m_message = ViewParts::paragraph(text, Theme::font(11), tint, this, QStringLiteral("bannerText"));
    SpokenMessage::mark(m_message);
    column->addWidget(m_message);

    // Tests that the label is set, not that it has text: an empty string still makes a button.
    if (options.actionLabel && options.hasAction) {
        auto* button = new QPushButton(*options.actionLabel, this);
        button->setObjectName(QStringLiteral("bannerAction"));
        button->setFont(Theme::font(11));
        button->setCursor(Qt::PointingHandCursor);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        button->setStyleSheet(
            QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3;"
                           " border-radius: 5px; padding: 2px 8px; }")
                .arg(ViewParts::css(tint), ViewParts::css(Theme::surfaceRaised()), ViewParts::css(Theme::separator())));
        connect(button, &QPushButton::clicked, this, &Banner::actionTriggered);
        column->addWidget(button, 0, Qt::AlignLeft);
    }
    // The stretch of 1 gives the column the spare width, which pushes the cross to the far edge.
    row->addLayout(column, 1);

    if (options.dismissable) {
        auto* cross = new DismissButton(QStringLiteral("Dismiss"), this);
        connect(cross, &DismissButton::clicked, this, &Banner::dismissed);
        row->addWidget(cross, 0, Qt::AlignTop);
    }
}

const QColor& Banner::colour(Kind kind)
{
    // Error leaves the switch for the return below, so a value outside the enum also gets the
    // danger colour.
    switch (kind) {
    case Kind::info:
        return Theme::accent();
    case Kind::success:
        return Theme::success();
    case Kind::warning:
        return Theme::warning();
    case Kind::error:
        break;
    }
    return Theme::danger();
}

QString Banner::symbolName(Kind kind)
{
    switch (kind) {
    case Kind::info:
        return QStringLiteral("info.circle.fill");
    case Kind::success:
        return QStringLiteral("checkmark.circle.fill");
    case Kind::warning:
        return QStringLiteral("exclamationmark.triangle.fill");
    case Kind::error:
        break;
    }
    return QStringLiteral("xmark.octagon.fill");
}

void Banner::paintEvent(QPaintEvent*)
{
    QColor fill = colour(m_kind);
    // Scales the tint's own alpha, on a copy: an opaque tint ends at 0.12, one at 0.5 at 0.06.
    fill.setAlphaF(fill.alphaF() * 0.12f);
    QPainter(this).fillRect(rect(), fill);
}

} // namespace zarvo
