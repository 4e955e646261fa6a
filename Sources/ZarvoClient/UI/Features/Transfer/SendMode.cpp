#include "ZarvoClient/UI/Features/Transfer/SendMode.h"

namespace zarvo {

QList<SendMode> allSendModes()
{
    return { SendMode::drive, SendMode::direct };
}

QList<RecipientTab> allRecipientTabs()
{
    return { RecipientTab::users, RecipientTab::groups };
}

QString rawValue(SendMode mode)
{
    return mode == SendMode::drive ? QStringLiteral("drive") : QStringLiteral("direct");
}

QString rawValue(RecipientTab tab)
{
    return tab == RecipientTab::users ? QStringLiteral("users") : QStringLiteral("groups");
}

std::optional<SendMode> sendModeFromRawValue(const QString& text)
{
    for (const SendMode mode : allSendModes())
        if (rawValue(mode) == text)
            return mode;
    return std::nullopt;
}

std::optional<RecipientTab> recipientTabFromRawValue(const QString& text)
{
    for (const RecipientTab tab : allRecipientTabs())
        if (rawValue(tab) == text)
            return tab;
    return std::nullopt;
}

} // namespace zarvo
