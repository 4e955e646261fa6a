#pragma once

#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/UI/Features/Vault/VaultEntryListModel.h"
#include "ZarvoClient/UI/Features/Vault/VaultLibraryError.h"
#include "ZarvoClient/UI/Features/Vault/VaultServices.h"
#include "ZarvoClient/UI/Features/Vault/VaultWidgetModel.h"
#include "ZarvoVaultFormat/VaultEntry.h"

#include <QHash>
#include <QWidget>

#include <chrono>
#include <expected>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace zarvo {

class ModelRowsView;

// The password and note widgets: a list of sealed entries with reveal, copy and remove, an add form, and for
// passwords CSV import and export. Everything runs on the GUI thread; secrets are opened only on demand.
class VaultWidget final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VaultWidget)

public:
    using Kind = VaultWidgetModel::Kind;

    // `vault` outlives the widget; `library` says why no post-quantum library is loaded, when none is.
    VaultWidget(QString widgetId, Kind kind, VaultServices& vault, std::expected<void, VaultLibraryError> library,
        QWidget* parent = nullptr);

    // How long a copied secret stays on the clipboard (45 s); tests shorten it.
    void setClipboardClearDelay(std::chrono::milliseconds delay) { m_clipboardClearDelay = delay; }

    // The actions behind the controls, reachable for tests as the buttons are.
    void reload();
    void save();
    void toggleReveal(const VaultEntry& entry);
    void copy(const VaultEntry& entry);
    // Asks first, as one key on the trash button would otherwise lose the entry.
    void confirmRemove(const VaultEntry& entry);
    void remove(const VaultEntry& entry);
    void importCSV();
    void exportCSV();
    void setAdding(bool adding);

    QList<VaultEntry> entries() const { return m_entries.entries(); }
    const QHash<QString, QString>& revealed() const { return m_entries.revealed(); }
    const VaultEntryListModel& entryModel() const { return m_entries; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    const std::optional<QString>& notice() const { return m_notice; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* makeToolbar();
    QWidget* makeComposer();
    QWidget* makeList();
    QWidget* makeRow(int row, QWidget* parent);
    QWidget* makeEmptyState();
    void refresh();
    void refreshSaveButton();
    void clearDrafts();
    // After a successful write: the list as written, and the change announced.
    void written(const QList<VaultEntry>& entries);

    const QString m_widgetId;
    const Kind m_kind;
    VaultServices& m_vault;
    const std::expected<void, VaultLibraryError> m_library;
    std::chrono::milliseconds m_clipboardClearDelay { std::chrono::seconds(45) };

    VaultEntryListModel m_entries;
    bool m_isAdding = false;
    // A save is on its way to the vault: a second press would store the entry twice.
    bool m_isSaving = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_notice;

    // Rows are built this many at a time, as the list is scrolled.
    static constexpr qsizetype rowBatch = 20;

    EventBus::Subscription m_subscription;
    QLabel* m_count = nullptr;
    QToolButton* m_addButton = nullptr;
    QWidget* m_composer = nullptr;
    QPropertyAnimation* m_composerAnimation = nullptr;
    QLineEdit* m_label = nullptr;
    QLineEdit* m_username = nullptr;
    QLineEdit* m_url = nullptr;
    QLineEdit* m_password = nullptr;
    QPlainTextEdit* m_note = nullptr;
    QPushButton* m_saveButton = nullptr;
    QVBoxLayout* m_banners = nullptr;
    QWidget* m_emptyState = nullptr;
    QScrollArea* m_scroll = nullptr;
    // One widget per entry row, each kept while its row is unchanged.
    ModelRowsView* m_rows = nullptr;
};

} // namespace zarvo
