#include "ZarvoClient/UI/Features/Widgets/WidgetHost.h"

#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Features/Widgets/WidgetViewFactory.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace zarvo {

namespace {

// A surface-filled bar with a one-point divider along its bottom edge.
class HeaderBar final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::surface());
        painter.fillRect(QRect(0, height() - 1, width(), 1), Theme::separator());
    }
};

QWidget* makeHeader(const WidgetDescriptor& widget)
{
    auto* header = new HeaderBar;
    header->setObjectName(QStringLiteral("widgetHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 9);
    row->setSpacing(6);
    row->addWidget(new SymbolView(widget.systemImage, Theme::accent(), 11));
    auto* name = new QLabel(widget.name);
    name->setFont(Theme::font(11, QFont::DemiBold));
    QPalette palette = name->palette();
    palette.setColor(QPalette::WindowText, Theme::textPrimary());
    name->setPalette(palette);
    row->addWidget(name);
    row->addStretch(1);
    return header;
}

} // namespace

WidgetHost::WidgetHost(
    const WidgetDescriptor& widget, const WidgetViewFactory& factory, WidgetPageModel& model, QWidget* parent)
    : QWidget(parent)
    , m_widget(widget)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (showsHeader(widget.id)) {
        m_header = makeHeader(widget);
        column->addWidget(m_header);
    }
    m_view = factory.makeView(widget.id, model);
    m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(m_view, 1);
}

bool WidgetHost::showsHeader(const QString& widgetId)
{
    return widgetId != QLatin1String("ossia");
}

void WidgetHost::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Theme::background());
}

} // namespace zarvo
