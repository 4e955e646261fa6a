#include "ZarvoClient/UI/Features/Settings/SettingsPage.h"

#include "ZarvoClient/UI/Components/InlineFeedback.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/Settings/About/AboutCard.h"
#include "ZarvoClient/UI/Features/Settings/ConnectionCard.h"
#include "ZarvoClient/UI/Features/Settings/NotificationsCard.h"
#include "ZarvoClient/UI/Features/Settings/Permissions/PermissionsCard.h"
#include "ZarvoClient/UI/Features/Settings/PrivacyCard.h"
#include "ZarvoClient/UI/Features/Settings/SettingsPageModel.h"
#include "ZarvoClient/UI/Features/Settings/SettingsPageState.h"
#include "ZarvoClient/UI/Features/Settings/SettingsServices.h"
#include "ZarvoClient/UI/Features/Settings/StartupCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace zarvo {

namespace {

constexpr int dotSide = 7;

} // namespace

SettingsPage::SettingsPage(SettingsPageModel& model, SettingsServices& services, ModelClock& clock, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_state(new SettingsPageState(services.files, clock, this))
{
    setObjectName(QStringLiteral("settingsPage"));
    QScrollArea* scroll = ViewParts::verticalScroll(this, QStringLiteral("settingsScroll"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("settingsColumn"));
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(titleRow(content));
    column->addWidget(new StartupCard(model.accounts(), *m_state, content));
    column->addWidget(new NotificationsCard(*m_state, services.requestBannerAuthorization, content));
    if (services.permissions) {
        auto* permissions = new PermissionsCard(*m_state, services.permissions(), content);
        column->addWidget(permissions);
        if (model.takeTunnelServiceRequest())
            permissions->enableTunnelService();
    }
    column->addWidget(new ConnectionCard(model.connection(), *m_state, services.tunnel, content));
    column->addWidget(new PrivacyCard(*m_state, services.location, content));
    if (services.about)
        column->addWidget(new AboutCard(*m_state, services.about(), content));
    // The column's last item, under the cards: over them it would hide the text it lay on.
    m_feedback = new InlineFeedback(QString(), false, content);
    m_feedback->setObjectName(QStringLiteral("settingsFeedback"));
    m_feedback->setWordWrap(true);
    m_feedback->hide();
    column->addWidget(m_feedback);
    column->addStretch(1);
    scroll->setWidget(content);

    connect(m_state, &SettingsPageState::feedbackChanged, this, &SettingsPage::showFeedback);
    connect(&model, &SettingsPageModel::unreadNotificationsChanged, this, &SettingsPage::showUnread);
    showUnread();
}

QWidget* SettingsPage::titleRow(QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("settingsTitleRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ViewParts::pageTitle(QStringLiteral("Settings"), row, QStringLiteral("settingsTitle")));
    layout->addStretch(1);
    QToolButton* bell = ViewParts::symbolButton(QStringLiteral("bell"), Theme::textSecondary(), 13, row,
        QStringLiteral("notificationsBell"), QStringLiteral("Notifications"));
    // The Notifications card below has that name; the bell says what it does.
    bell->setAccessibleName(QStringLiteral("Open notifications"));
    bell->setFixedSize(bell->sizeHint() + QSize(dotSide, dotSide));
    // Top-trailing corner of the bell, a little outside it as the symbol goes.
    m_unreadDot = ViewParts::dot(Theme::danger(), dotSide, bell);
    m_unreadDot->setObjectName(QStringLiteral("unreadDot"));
    m_unreadDot->move(bell->width() - dotSide, 0);
    connect(bell, &QToolButton::clicked, this, &SettingsPage::openNotifications);
    layout->addWidget(bell, 0, Qt::AlignVCenter);
    return row;
}

void SettingsPage::showUnread()
{
    m_unreadDot->setVisible(m_model.hasUnreadNotifications());
}

void SettingsPage::openNotifications()
{
    m_model.openNotifications();
}

void SettingsPage::showFeedback()
{
    if (const auto& feedback = m_state->feedback()) {
        m_feedback->setFeedback(feedback->text, feedback->isError);
        m_feedback->setAccessibleName(feedback->text);
        // Shown afresh, so a fade-out still running cannot hide the new text.
        m_feedback->hide();
        m_feedback->show();
        return;
    }
    m_feedback->fadeOut();
}

} // namespace zarvo
