#include "ZarvoClient/UI/Features/Widgets/WidgetRegistry.h"

namespace zarvo {

int contentHeight(WidgetDescriptor::Size size)
{
    switch (size) {
    case WidgetDescriptor::Size::third:
        return 200;
    case WidgetDescriptor::Size::half:
        return 300;
    case WidgetDescriptor::Size::full:
        return 600;
    }
    return WidgetDescriptor::minimumHeight;
}

namespace WidgetRegistry {

const QList<WidgetDescriptor>& all()
{
    using Size = WidgetDescriptor::Size;
    // The vault ids name the vault's folders and key labels: renaming one orphans its stored entries.
    static const QList<WidgetDescriptor> widgets {
        { QStringLiteral("password-vault"), QStringLiteral("Password vault"),
            QStringLiteral("Store passwords encrypted with a post-quantum key that never leaves this computer."),
            QStringLiteral("key.fill"), Size::half, false, true },
        { QStringLiteral("secure-notes"), QStringLiteral("Secure notes"),
            QStringLiteral("Short encrypted notes, stored the same way as the vault."), QStringLiteral("note.text"),
            Size::half, false, true },
        { QStringLiteral("protection-rules"), QStringLiteral("Protection rules"),
            QStringLiteral("Choose what the protection engine looks for on this computer."),
            QStringLiteral("shield.lefthalf.filled"), Size::full, false, false },
        { QStringLiteral("pc-scan"), QStringLiteral("Scan this computer"),
            QStringLiteral("Run a quick or full scan and act on what it finds."), QStringLiteral("magnifyingglass"),
            Size::full, false, false },
        { QStringLiteral("remote-desktop"), QStringLiteral("Remote desktop"),
            QStringLiteral("View a colleague's screen, or let them view yours, over the VPN."),
            QStringLiteral("display"), Size::full, true, false },
        { QStringLiteral("ossia"), QStringLiteral("OSSIA"),
            QStringLiteral("Ask about this PC and your Zarvo protection."), QStringLiteral("sparkles"), Size::full,
            false, false },
    };
    return widgets;
}

std::optional<WidgetDescriptor> descriptor(const QString& id)
{
    for (const WidgetDescriptor& widget : all())
        if (widget.id == id)
            return widget;
    return std::nullopt;
}

} // namespace WidgetRegistry

} // namespace zarvo
