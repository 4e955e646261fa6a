#include "ZarvoClient/UI/Components/SpokenMessage.h"

#include "ZarvoClient/UI/Components/AccessibleOverride.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QLabel>

#include <algorithm>

namespace zarvo::SpokenMessage {

namespace {

class AlertInterface final : public QAccessibleWidget
{
public:
    explicit AlertInterface(QLabel* label)
        : QAccessibleWidget(label, QAccessible::AlertMessage)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        const auto* label = static_cast<const QLabel*>(widget());
        if (kind == QAccessible::Name && label->accessibleName().isEmpty())
            return label->text();
        return QAccessibleWidget::text(kind);
    }
};

class AnnounceOnShow final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            announce(static_cast<QLabel*>(watched));
        return false;
    }
};

} // namespace

void mark(QLabel* message)
{
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(message);
        made && made->role() == QAccessible::AlertMessage)
        return;
    AccessibleOverride::install(new AlertInterface(message));
    message->installEventFilter(new AnnounceOnShow(message));
}

void announce(QLabel* message)
{
    if (!message->isVisible())
        return;
    QAccessibleEvent alert(message, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    // The desktop's accessibility bus drops Alert; a showing alert-role object is what its screen readers read.
    QAccessibleEvent shown(message, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

void setText(QLabel* message, const QString& text)
{
    if (message->text() == text)
        return;
    message->setText(text);
    announce(message);
}

void makeTabStop(QLabel* message)
{
    message->setFocusPolicy(Qt::TabFocus);
    // The ring's two pixels lie a pixel inside the edge; the words start past them.
    constexpr int ringRoom = 4;
    const QMargins margins = message->contentsMargins();
    message->setContentsMargins(std::max(margins.left(), ringRoom), std::max(margins.top(), ringRoom),
        std::max(margins.right(), ringRoom), std::max(margins.bottom(), ringRoom));
}

void announceAndFocus(QLabel* message)
{
    makeTabStop(message);
    message->setFocus(Qt::OtherFocusReason);
    announce(message);
}

} // namespace zarvo::SpokenMessage
