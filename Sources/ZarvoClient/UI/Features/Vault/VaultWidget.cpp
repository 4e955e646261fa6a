#include "ZarvoClient/UI/Features/Vault/VaultWidget.h"

#include "ZarvoClient/UI/Components/Banner.h"
#include "ZarvoClient/UI/Components/Confirmation.h"
#include "ZarvoClient/UI/Components/ModelRowsView.h"
#include "ZarvoClient/UI/Components/Motion.h"
#include "ZarvoClient/UI/Components/Symbol.h"
#include "ZarvoClient/UI/Components/SymbolView.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/Vault/VaultCsv.h"
#include "ZarvoClient/UI/Features/Vault/VaultFileDialog.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/OffMain.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStringDecoder>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace zarvo {

namespace {

constexpr qint64 largestCsvFile = 16 * 1024 * 1024;

QWidget* filled(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
    return widget;
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

VaultWidget::VaultWidget(
    QString widgetId, Kind kind, VaultServices& vault, std::expected<void, VaultLibraryError> library, QWidget* parent)
    : QWidget(parent)
    , m_widgetId(std::move(widgetId))
    , m_kind(kind)
    , m_vault(vault)
    , m_library(std::move(library))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeToolbar());
    m_banners = new QVBoxLayout;
    m_banners->setSpacing(0);
    layout->addLayout(m_banners);
    m_composer = makeComposer();
    m_composer->hide();
    layout->addWidget(m_composer);
    m_emptyState = makeEmptyState();
    layout->addWidget(m_emptyState, 1);
    layout->addWidget(makeList(), 1);
    refresh();
}

QWidget* VaultWidget::makeToolbar()
{
    auto* toolbar = new QWidget(this);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(12, 7, 12, 7);
    row->setSpacing(8);
    m_count = ViewParts::text(QString(), Theme::font(10), Theme::textSecondary(), toolbar);
    row->addWidget(m_count);
    row->addStretch(1);
    if (m_kind == Kind::password) {
        auto* csv = ViewParts::symbolButton(QStringLiteral("square.and.arrow.up.on.square"), Theme::textSecondary(), 11,
            toolbar, QStringLiteral("csvMenu"), QStringLiteral("Import or export CSV"));
        csv->setPopupMode(QToolButton::InstantPopup);
        csv->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
        csv->setFixedWidth(20);
        auto* menu = new QMenu(csv);
        menu->addAction(QStringLiteral("Import from CSV…"), this, &VaultWidget::importCSV);
        menu->addAction(QStringLiteral("Export to CSV…"), this, &VaultWidget::exportCSV);
        csv->setMenu(menu);
        row->addWidget(csv);
    }
    m_addButton = new QToolButton(toolbar);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    m_addButton->setAccessibleName(
        m_kind == Kind::password ? QStringLiteral("Add a password") : QStringLiteral("Add a note"));
    m_addButton->setToolTip(m_addButton->accessibleName());
    m_addButton->setAutoRaise(true);
    m_addButton->setEnabled(m_library.has_value());
    connect(m_addButton, &QToolButton::clicked, this, [this] { setAdding(!m_isAdding); });
    row->addWidget(m_addButton);
    return toolbar;
}

QWidget* VaultWidget::makeComposer()
{
    auto* composer = filled(new QWidget(this), Theme::surfaceRaised());
    composer->setObjectName(QStringLiteral("composer"));
    auto* stack = new QVBoxLayout(composer);
    stack->setContentsMargins(10, 10, 10, 10);
    stack->setSpacing(6);
    const auto field = [&](const QString& placeholder) {
        auto* edit = new QLineEdit(composer);
        edit->setPlaceholderText(placeholder);
        edit->setAccessibleName(placeholder);
        edit->setFont(Theme::font(11));
        connect(edit, &QLineEdit::textChanged, this, &VaultWidget::refreshSaveButton);
        // Return saves, as "Save" would.
        connect(edit, &QLineEdit::returnPressed, this, &VaultWidget::save);
        stack->addWidget(edit);
        return edit;
    };
    m_label = field(m_kind == Kind::password ? QStringLiteral("Label (e.g. Work email)") : QStringLiteral("Title"));
    if (m_kind == Kind::password) {
        m_username = field(QStringLiteral("Username"));
        m_url = field(QStringLiteral("Website"));
        m_password = field(QStringLiteral("Password"));
        m_password->setEchoMode(QLineEdit::Password);
    } else {
        m_note = new QPlainTextEdit(composer);
        m_note->setFont(Theme::font(11));
        m_note->setFixedHeight(70);
        m_note->setAccessibleName(QStringLiteral("Note"));
        m_note->setTabChangesFocus(true);
        connect(m_note, &QPlainTextEdit::textChanged, this, &VaultWidget::refreshSaveButton);
        stack->addWidget(m_note);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_saveButton = new QPushButton(QStringLiteral("Save"), composer);
    m_saveButton->setDefault(true);
    connect(m_saveButton, &QPushButton::clicked, this, &VaultWidget::save);
    buttons->addWidget(m_saveButton);
    stack->addLayout(buttons);

    // Escape folds the form away; the drafts stay.
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), composer);
    close->setContext(Qt::WidgetWithChildrenShortcut);
    connect(close, &QShortcut::activated, this, [this] {
        setAdding(false);
        m_addButton->setFocus(Qt::OtherFocusReason);
    });

    m_composerAnimation = new QPropertyAnimation(composer, "maximumHeight", this);
    m_composerAnimation->setDuration(250);
    m_composerAnimation->setEasingCurve(Motion::easeInOut());
    connect(m_composerAnimation, &QPropertyAnimation::finished, this, [this] {
        if (m_isAdding)
            m_composer->setMaximumHeight(QWIDGETSIZE_MAX);
        else
            m_composer->hide();
    });
    return composer;
}

QWidget* VaultWidget::makeList()
{
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The window's backdrop shows through the list.
    QPalette clear = m_scroll->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    m_scroll->setPalette(clear);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(0);
    m_rows = new ModelRowsView(
        m_entries, [this](int row, QWidget* parent) { return makeRow(row, parent); }, list, rowBatch);
    m_rows->column()->setSpacing(5);
    column->addWidget(m_rows);
    column->addStretch(1);
    m_scroll->setWidget(list);
    // Rows are built as the list is scrolled towards its end.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        const QScrollBar* bar = m_scroll->verticalScrollBar();
        if (m_rows->shownRows() < m_entries.rowCount() && value >= bar->maximum() - bar->pageStep())
            m_rows->setLimit(m_rows->shownRows() + int(rowBatch));
    });
    return m_scroll;
}

QWidget* VaultWidget::makeRow(int index, QWidget* parent)
{
    const VaultEntry& entry = m_entries.entry(index);
    const QVariant shown = m_entries.index(index).data(VaultEntryListModel::revealedRole);
    const std::optional<QString> revealed = shown.isValid() ? std::optional(shown.toString()) : std::nullopt;
    auto* row = ViewParts::surface(parent, QStringLiteral("vaultRow"), 8);
    auto* stack = new QVBoxLayout(row);
    stack->setContentsMargins(9, 9, 9, 9);
    stack->setSpacing(5);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    const QString title = VaultWidgetModel::titleLine(entry);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(ViewParts::text(title, Theme::font(11, QFont::Medium), Theme::textPrimary(), row));
    QStringList rowName { title };
    if (entry.username && !entry.username->isEmpty()) {
        names->addWidget(ViewParts::text(*entry.username, Theme::font(9), Theme::textSecondary(), row));
        rowName.append(*entry.username);
    }
    // Named by what it always shows, never by a secret shown in it.
    row->setAccessibleName(rowName.join(QStringLiteral(", ")));
    line->addLayout(names);
    line->addStretch(1);
    auto* reveal = ViewParts::symbolButton(revealed ? QStringLiteral("eye.slash") : QStringLiteral("eye"),
        Theme::textSecondary(), 10, row, QStringLiteral("revealButton"),
        (revealed ? QStringLiteral("Hide %1") : QStringLiteral("Show %1")).arg(title));
    auto* copyButton = ViewParts::symbolButton(QStringLiteral("doc.on.doc"), Theme::textSecondary(), 10, row,
        QStringLiteral("copyButton"), QStringLiteral("Copy %1").arg(title));
    auto* removeButton = ViewParts::symbolButton(QStringLiteral("trash"), Theme::danger(), 10, row,
        QStringLiteral("deleteButton"), QStringLiteral("Delete %1").arg(title));
    // The entry as it is when clicked: a kept row may outlive a reload that changed its secret.
    const auto withEntry = [this, id = entry.id](void (VaultWidget::*action)(const VaultEntry&)) {
        return [this, id, action] {
            for (int current = 0; current < m_entries.rowCount(); ++current) {
                if (m_entries.entry(current).id == id)
                    return (this->*action)(m_entries.entry(current));
            }
        };
    };
    connect(reveal, &QToolButton::clicked, this, withEntry(&VaultWidget::toggleReveal));
    connect(copyButton, &QToolButton::clicked, this, withEntry(&VaultWidget::copy));
    connect(removeButton, &QToolButton::clicked, this, withEntry(&VaultWidget::confirmRemove));
    line->addWidget(reveal);
    line->addWidget(copyButton);
    line->addWidget(removeButton);
    // An entry deleted hands the keyboard to its neighbour's delete button, which asks before it acts.
    ModelRowsView::setRestingControl(row, removeButton);
    stack->addLayout(line);
    if (revealed) {
        auto* block = ViewParts::surface(row, QStringLiteral("revealedSecret"), 5, Theme::surfaceRaised());
        auto* blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(6, 6, 6, 6);
        auto* secret = ViewParts::wrappedText(*revealed, Theme::monospaced(13), Theme::textPrimary(), block);
        secret->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // A screen reader says what it is and reads the secret only when the person goes to it.
        secret->setAccessibleName(m_kind == Kind::password ? QStringLiteral("Shown password of %1").arg(title)
                                                           : QStringLiteral("Shown note of %1").arg(title));
        secret->setAccessibleDescription(*revealed);
        blockLayout->addWidget(secret);
        stack->addWidget(block);
    }
    return row;
}

QWidget* VaultWidget::makeEmptyState()
{
    auto* empty = new QWidget(this);
    auto* stack = new QVBoxLayout(empty);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(6);
    stack->addStretch(1);
    stack->addWidget(new SymbolView(m_kind == Kind::password ? QStringLiteral("key") : QStringLiteral("note.text"),
                         Theme::textTertiary(), 20, empty),
        0, Qt::AlignHCenter);
    const auto centred = [&](QLabel* label) {
        label->setAlignment(Qt::AlignHCenter);
        stack->addWidget(label);
    };
    centred(ViewParts::wrappedText(
        VaultWidgetModel::emptyTitle(m_kind), Theme::font(11, QFont::Medium), Theme::textPrimary(), empty));
    centred(ViewParts::wrappedText(
        QStringLiteral(
            "Everything here is encrypted on this computer with a post-quantum key. Nothing is sent anywhere."),
        Theme::font(9), Theme::textSecondary(), empty));
    stack->addStretch(1);
    return empty;
}

void VaultWidget::refresh()
{
    m_count->setText(VaultWidgetModel::countText(m_kind, m_entries.rowCount()));
    const int side = int(std::ceil(Symbol::sideFor(11)));
    m_addButton->setIconSize(QSize(side, side));
    m_addButton->setIcon(QIcon(QPixmap::fromImage(
        Symbol::image(m_isAdding ? QStringLiteral("xmark") : QStringLiteral("plus"), Theme::accent(), side * 2))));
    refreshSaveButton();

    ViewParts::clearLater(m_banners);
    if (!m_library)
        m_banners->addWidget(new Banner(Banner::Kind::error, m_library.error().description(), {}, this));
    if (m_errorMessage)
        m_banners->addWidget(new Banner(Banner::Kind::error, *m_errorMessage, {}, this));
    if (m_notice)
        m_banners->addWidget(new Banner(Banner::Kind::success, *m_notice, {}, this));

    const bool empty = m_entries.rowCount() == 0 && !m_isAdding;
    m_emptyState->setVisible(empty);
    m_scroll->setVisible(!empty);
    // A shorter list shows its first batch again as it grows.
    m_rows->setLimit(
        int(std::max<qsizetype>(rowBatch, std::min<qsizetype>(m_rows->shownRows(), m_entries.rowCount()))));
}

void VaultWidget::refreshSaveButton()
{
    const QString secret = m_kind == Kind::password ? m_password->text() : m_note->toPlainText();
    m_saveButton->setEnabled(VaultWidgetModel::canSave(m_label->text(), secret));
}

void VaultWidget::clearDrafts()
{
    m_label->clear();
    if (m_kind == Kind::password) {
        m_username->clear();
        m_url->clear();
        m_password->clear();
    } else {
        m_note->clear();
    }
}

void VaultWidget::setAdding(bool adding)
{
    if (adding == m_isAdding)
        return;
    m_isAdding = adding;
    // The form folds open and shut; the drafts stay in it.
    m_composerAnimation->stop();
    const int from = m_composer->isVisible() ? m_composer->height() : 0;
    m_composer->setMaximumHeight(from);
    m_composer->show();
    m_composerAnimation->setStartValue(from);
    m_composerAnimation->setEndValue(adding ? m_composer->sizeHint().height() : 0);
    m_composerAnimation->start();
    if (adding)
        m_label->setFocus(Qt::OtherFocusReason);
    refresh();
}

void VaultWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_subscription = EventBus::shared().subscribe([this](const AppEvent& event) {
        const auto* changed = std::get_if<AppEvents::widgetEntriesChanged>(&event);
        if (changed && changed->widgetID == m_widgetId)
            reload();
    });
    reload();
}

void VaultWidget::hideEvent(QHideEvent* event)
{
    m_subscription.cancel();
    QWidget::hideEvent(event);
}

void VaultWidget::reload()
{
    offMain(
        this, m_vault.queue(), [&vault = m_vault, id = m_widgetId] { return vault.load(id); },
        [this](const std::expected<QList<VaultEntry>, VaultError>& loaded) {
            m_entries.setEntries(loaded.value_or(QList<VaultEntry>()), VaultEntryListModel::Secrets::close);
            // A list that does not decode is shown as an error, and every write refuses to replace it.
            if (!loaded)
                m_errorMessage = loaded.error().description();
            refresh();
        });
}

void VaultWidget::written(const QList<VaultEntry>& entries)
{
    m_entries.setEntries(entries, VaultEntryListModel::Secrets::keep);
    EventBus::shared().publish(AppEvents::widgetEntriesChanged { m_widgetId });
}

void VaultWidget::save()
{
    const QString secret = m_kind == Kind::password ? m_password->text() : m_note->toPlainText();
    if (m_isSaving || !VaultWidgetModel::canSave(m_label->text(), secret))
        return;
    m_errorMessage.reset();
    m_notice.reset();
    m_isSaving = true;
    const VaultWidgetModel::Draft draft { m_label->text(), m_username ? m_username->text() : QString(),
        m_url ? m_url->text() : QString() };
    offMain(
        this, m_vault.queue(),
        [&vault = m_vault, id = m_widgetId, kind = m_kind, draft,
            secret]() -> std::expected<QList<VaultEntry>, VaultError> {
            const auto sealed = vault.seal(id, secret);
            if (!sealed)
                return std::unexpected(sealed.error());
            const VaultEntry entry = VaultWidgetModel::newEntry(kind, draft, *sealed, nowMs());
            // Changed on the list as it is on disk now, so what the vault host saved meanwhile stays.
            return vault.update(id, [&entry](QList<VaultEntry>& entries) { entries.prepend(entry); });
        },
        [this](const std::expected<QList<VaultEntry>, VaultError>& saved) {
            m_isSaving = false;
            if (!saved) {
                m_errorMessage = saved.error().description();
                refresh();
                return;
            }
            // The form folds away under the keyboard: the list, with the new entry at its top, takes it rather
            // than the next control along the chain, the new entry's "Show".
            const QWidget* focused = window()->focusWidget();
            const bool inForm = focused != nullptr && m_composer->isAncestorOf(focused);
            written(*saved);
            clearDrafts();
            setAdding(false);
            refresh();
            if (inForm) {
                m_rows->setFocus(Qt::OtherFocusReason);
                m_scroll->verticalScrollBar()->setValue(0);
            }
        });
}

void VaultWidget::toggleReveal(const VaultEntry& entry)
{
    if (m_entries.revealed().contains(entry.id)) {
        m_entries.setRevealed(entry.id, std::nullopt);
        refresh();
        return;
    }
    offMain(
        this, m_vault.queue(),
        [&vault = m_vault, id = m_widgetId, secret = entry.secret] { return vault.open(id, secret); },
        [this, entryId = entry.id](const std::expected<QString, VaultError>& opened) {
            if (opened)
                m_entries.setRevealed(entryId, *opened);
            else
                m_errorMessage = opened.error().description();
            refresh();
        });
}

void VaultWidget::copy(const VaultEntry& entry)
{
    offMain(
        this, m_vault.queue(),
        [&vault = m_vault, id = m_widgetId, secret = entry.secret] { return vault.open(id, secret); },
        [this](const std::expected<QString, VaultError>& opened) {
            if (!opened)
                return;
            auto* data = new QMimeData;
            data->setText(*opened);
            // Asks clipboard managers to keep the secret out of their history.
            data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
            QGuiApplication::clipboard()->setMimeData(data);
            // Tied to the application rather than the widget, so closing the widget does not leave the secret
            // behind.
            QTimer::singleShot(m_clipboardClearDelay, qApp, [text = *opened] {
                QClipboard* clipboard = QGuiApplication::clipboard();
                if (clipboard->text() == text)
                    clipboard->clear();
            });
        });
}

void VaultWidget::confirmRemove(const VaultEntry& entry)
{
    const bool password = m_kind == Kind::password;
    Confirmation::ask(this, QStringLiteral("deleteConfirmation"),
        (password ? QStringLiteral("Delete the password for “%1”?") : QStringLiteral("Delete the note “%1”?"))
            .arg(VaultWidgetModel::titleLine(entry)),
        QStringLiteral("It is removed from this computer's vault and cannot be recovered."), QStringLiteral("Delete"),
        [this, entry] { remove(entry); });
}

void VaultWidget::remove(const VaultEntry& entry)
{
    offMain(
        this, m_vault.queue(),
        [&vault = m_vault, id = m_widgetId, entryId = entry.id] {
            return vault.update(
                id, [&entryId](QList<VaultEntry>& entries) { VaultWidgetModel::removeId(entries, entryId); });
        },
        [this, entryId = entry.id](const std::expected<QList<VaultEntry>, VaultError>& saved) {
            if (!saved) {
                m_errorMessage = saved.error().description();
                refresh();
                return;
            }
            written(*saved);
            m_entries.setRevealed(entryId, std::nullopt);
            refresh();
        });
}

namespace {

struct CsvImport
{
    QList<VaultEntry> saved;
    qsizetype imported = 0;
    qsizetype skipped = 0;
};

// Reads, seals and stores a CSV file's rows; the error is the text the widget shows.
std::expected<CsvImport, QString> importCsvFile(VaultServices& vault, const QString& widgetId, const QString& path)
{
    const auto bytes = Files::readBytes(path, largestCsvFile);
    if (!bytes)
        return std::unexpected(QStringLiteral("That CSV file cannot be read: %1").arg(bytes.error().description()));
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::unexpected(QStringLiteral("That CSV file is not UTF-8 text."));
    const auto plan = VaultCsv::planImport(text);
    if (!plan)
        return std::unexpected(plan.error().description());

    QList<VaultEnvelope> sealed;
    for (const VaultCsv::ImportedRow& row : plan->rows) {
        auto envelope = vault.seal(widgetId, row.password);
        // A seal that fails for one row fails for all (the library or the key files); nothing is written.
        if (!envelope)
            return std::unexpected(QStringLiteral("Nothing was imported: %1").arg(envelope.error().description()));
        sealed << *envelope;
    }
    // One time for the whole file, so the list, newest first, keeps the file's order.
    const qint64 importedAt = nowMs();
    QList<VaultEntry> imported;
    for (qsizetype index = 0; index < sealed.size(); ++index) {
        const VaultCsv::ImportedRow& row = plan->rows[index];
        imported << VaultWidgetModel::importedEntry(row.label, row.username, row.url, sealed[index], importedAt);
    }
    const auto saved
        = vault.update(widgetId, [&imported](QList<VaultEntry>& entries) { entries = imported + entries; });
    if (!saved)
        return std::unexpected(saved.error().description());
    return CsvImport { *saved, imported.size(), plan->skipped };
}

// Opens every entry and writes them as CSV; the error is the text the widget shows.
std::expected<qsizetype, QString> exportCsvFile(
    VaultServices& vault, const QString& widgetId, const QList<VaultEntry>& entries, const QString& path)
{
    QList<VaultCsv::ExportedRow> rows;
    for (const VaultEntry& entry : entries) {
        const auto opened = vault.open(widgetId, entry.secret);
        if (!opened)
            return std::unexpected(QStringLiteral("Nothing was exported: %1").arg(opened.error().description()));
        rows << VaultCsv::ExportedRow { entry.label.value_or(entry.title.value_or(QString())),
            entry.url.value_or(QString()), entry.username.value_or(QString()), *opened };
    }
    if (!Files::writeBytes(VaultCsv::exportText(rows).toUtf8(), path, Files::ownerOnly))
        return std::unexpected(QStringLiteral("The file %1 cannot be written.").arg(path));
    return rows.size();
}

} // namespace

void VaultWidget::importCSV()
{
    const auto path = VaultFileDialog::openCsv(this);
    if (!path)
        return;
    m_notice.reset();
    offMain(
        this, m_vault.queue(),
        [&vault = m_vault, id = m_widgetId, path = *path] { return importCsvFile(vault, id, path); },
        [this](const std::expected<CsvImport, QString>& done) {
            if (!done) {
                m_errorMessage = done.error();
                refresh();
                return;
            }
            written(done->saved);
            m_notice = QStringLiteral("Imported %1, skipped %2").arg(done->imported).arg(done->skipped);
            refresh();
        });
}

void VaultWidget::exportCSV()
{
    const auto path = VaultFileDialog::saveCsv(this);
    if (!path)
        return;
    m_notice.reset();
    offMain(
        this, m_vault.queue(),
        [&vault = m_vault, id = m_widgetId, entries = m_entries.entries(), path = *path] {
            return exportCsvFile(vault, id, entries, path);
        },
        [this](const std::expected<qsizetype, QString>& done) {
            if (done)
                m_notice = QStringLiteral("Exported %1").arg(*done);
            else
                m_errorMessage = done.error();
            refresh();
        });
}

} // namespace zarvo
