/*
 * Builds the scrollable agreement page once, in the constructor, from the texts in
 * OssiaDisclosure: mark and title, introduction, one heading and body for each point, the note on
 * withdrawing, then the two buttons. The page keeps no state and does not record the answer
 * itself. A click goes straight to the OssiaWidget passed in, whose decline() or accept() takes
 * over from there.
 */
#include "ZarvoClient/UI/Features/Assistant/OssiaDisclosureView.h"

#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaDisclosure.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaMark.h"
#include "ZarvoClient/UI/Features/Assistant/OssiaWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zarvo {

OssiaDisclosureView::OssiaDisclosureView(OssiaWidget& widget, QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("ossiaDisclosure"));
    // The page follows the width of the viewport, which matters because the horizontal scroll bar
    // is off and anything wider could not be reached.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    // Created without a parent; setWidget() below hands it to the scroll area, which then owns it
    // and everything on it.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("ossiaDisclosurePage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* top = new QVBoxLayout;
    top->setSpacing(6);
    top->addWidget(new OssiaMark(OssiaState::idle, 64, page), 0, Qt::AlignHCenter);
    top->addWidget(ViewParts::paragraph(QStringLiteral("Before you start"), 14, Theme::textPrimary(), page,
                       QStringLiteral("title"), QFont::DemiBold),
        0, Qt::AlignHCenter);
    column->addLayout(top);
    column->addWidget(ViewParts::paragraph(
        OssiaDisclosure::introduction(), 11, Theme::textSecondary(), page, QStringLiteral("introduction")));
    for (const OssiaDisclosure::Point& point : OssiaDisclosure::points()) {
        auto* item = new QVBoxLayout;
        item->setSpacing(2);
        item->addWidget(ViewParts::paragraph(
            point.heading, 11, Theme::textPrimary(), page, QStringLiteral("pointHeading"), QFont::DemiBold));
        item->addWidget(
            ViewParts::paragraph(point.body, 10, Theme::textSecondary(), page, QStringLiteral("pointBody")));
        column->addLayout(item);
    }
    column->addWidget(ViewParts::paragraph(
        OssiaDisclosure::withdrawNote(), 10, Theme::textTertiary(), page, QStringLiteral("withdrawNote")));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    auto* decline = new QPushButton(QStringLiteral("No thanks"), page);
    decline->setObjectName(QStringLiteral("decline"));
    auto* accept = new QPushButton(QStringLiteral("I understand"), page);
    accept->setObjectName(QStringLiteral("accept"));
    accept->setDefault(true);
    for (QPushButton* button : { decline, accept }) {
        button->setFont(Theme::font(11));
        buttons->addWidget(button);
    }
    column->addLayout(buttons);
    // Takes up spare height in a tall window, so the content stays together at the top.
    column->addStretch();
    // Called after the layout is in place, since QScrollArea needs the widget's layout to be set
    // before it takes the widget.
    setWidget(page);

    connect(decline, &QPushButton::clicked, &widget, &OssiaWidget::decline);
    connect(accept, &QPushButton::clicked, &widget, &OssiaWidget::accept);
}

} // namespace zarvo
