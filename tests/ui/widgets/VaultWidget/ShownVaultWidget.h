#pragma once

#include "GuiThreadReads.h"
#include "ZarvoClient/Crypto/Vault/WidgetVaultCrypto.h"
#include "ZarvoClient/Crypto/Vault/WidgetVaultStorage.h"
#include "ZarvoClient/UI/Features/Vault/VaultWidget.h"
#include "ZarvoClient/UI/Model/ClientVaultServices.h"

#include <QCoreApplication>

// The vault widget over the real vault services, and the test's own arranging and reading of the vault.
namespace zarvo::test {

inline const QString passwords = QStringLiteral("password-vault");

inline VaultEntry sealedEntry(const QString& id, const QString& label, const QString& secret, qint64 createdAt)
{
    const TestsOwnReads own;
    VaultEntry entry;
    entry.id = id;
    entry.label = label;
    entry.username = QStringLiteral("ann@example.org");
    entry.createdAt = entry.updatedAt = createdAt;
    entry.secret = WidgetVaultCrypto::encrypt(passwords, secret).value();
    return entry;
}

// The test's own writes and reads of the vault, as another widget or the browser's host would make them.
inline bool storeEntries(const QString& widgetId, const QList<VaultEntry>& entries)
{
    const TestsOwnReads own;
    return WidgetVaultStorage::save(widgetId, entries).has_value();
}

inline QList<VaultEntry> storedEntries(const QString& widgetId)
{
    const TestsOwnReads own;
    return WidgetVaultStorage::load(widgetId).value();
}

// The widget in a window of its own, shown, as the widget host will show it.
struct ShownWidget
{
    explicit ShownWidget(const QString& id, VaultWidget::Kind kind, std::expected<void, VaultLibraryError> library = {})
        : widget(id, kind, vault, std::move(library))
    {
        widget.resize(500, 300);
        widget.show();
        settle();
    }
    // Returns once the widget's calls to the vault, and the reloads their announcements bring, are answered.
    void settle()
    {
        for (int hop = 0; hop < 3; ++hop) {
            vault.queue().drain();
            QCoreApplication::sendPostedEvents();
        }
    }
    ClientVaultServices vault;
    VaultWidget widget;
};

} // namespace zarvo::test
