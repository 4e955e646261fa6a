#include "ZarvoClient/UI/Features/Vault/VaultEntryListModel.h"

#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

VaultEntry vaultEntry(const char* id, std::optional<QString> label, std::optional<QString> username = std::nullopt)
{
    VaultEntry entry;
    entry.id = QString::fromLatin1(id);
    entry.label = std::move(label);
    entry.username = std::move(username);
    return entry;
}

QStringList titles(const VaultEntryListModel& model)
{
    QStringList shown;
    for (int row = 0; row < model.rowCount(); ++row)
        shown.append(model.index(row).data(Qt::DisplayRole).toString());
    return shown;
}

TEST(VaultEntryListModelTest, a_new_list_inserts_what_is_new_and_keeps_or_closes_the_opened_secrets)
{
    const struct
    {
        const char* name;
        VaultEntryListModel::Secrets secrets;
        QVariant secretAfter;
    } cases[] = {
        { "a write keeps them open", VaultEntryListModel::Secrets::keep, QStringLiteral("hunter2") },
        { "a reload closes them", VaultEntryListModel::Secrets::close, QVariant() },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        VaultEntryListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setEntries(
            { vaultEntry("a", QStringLiteral("Bank"), QStringLiteral("ann")) }, VaultEntryListModel::Secrets::close);
        model.setRevealed(QStringLiteral("a"), QStringLiteral("hunter2"));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

        model.setEntries(
            { vaultEntry("a", QStringLiteral("Bank"), QStringLiteral("ann")), vaultEntry("b", std::nullopt) },
            entry.secrets);

        EXPECT_EQ(resets.count(), 0);
        EXPECT_EQ(test::spannedRows(inserts), 1);
        EXPECT_EQ(removals.count(), 0);
        // The kept row changes only where its secret closed.
        EXPECT_EQ(changes.count(), entry.secretAfter.isValid() ? 0 : 1);
        EXPECT_EQ(titles(model), (QStringList { QStringLiteral("Bank"), QStringLiteral("Untitled") }));
        EXPECT_EQ(model.index(0).data(VaultEntryListModel::usernameRole), QStringLiteral("ann"));
        EXPECT_EQ(model.index(0).data(VaultEntryListModel::revealedRole), entry.secretAfter);
        EXPECT_FALSE(model.index(1).data(VaultEntryListModel::revealedRole).isValid());
    }
}

TEST(VaultEntryListModelTest, opening_a_secret_changes_only_the_rows_of_its_entry)
{
    VaultEntryListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A malformed list may repeat an id.
    model.setEntries({ vaultEntry("a", QStringLiteral("One")), vaultEntry("b", QStringLiteral("Two")),
                         vaultEntry("a", QStringLiteral("One again")) },
        VaultEntryListModel::Secrets::close);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    const struct
    {
        const char* name;
        std::optional<QString> secret;
        QList<int> changedRows;
    } steps[] = {
        { "opened", QStringLiteral("s3cret"), { 0, 2 } },
        { "opened again with the same text", QStringLiteral("s3cret"), {} },
        { "closed", std::nullopt, { 0, 2 } },
        { "closed again", std::nullopt, {} },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        changes.clear();
        model.setRevealed(QStringLiteral("a"), step.secret);
        QList<int> changedRows;
        for (const QList<QVariant>& change : changes)
            changedRows.append(change.at(0).toModelIndex().row());
        EXPECT_EQ(changedRows, step.changedRows);
        EXPECT_EQ(model.index(2).data(VaultEntryListModel::revealedRole).isValid(), step.secret.has_value());
        EXPECT_FALSE(model.index(1).data(VaultEntryListModel::revealedRole).isValid());
    }
}

// Every row of a malformed list stays listed, in order, through writes that add, remove or move entries.
TEST(VaultEntryListModelTest, rows_of_a_repeated_id_stay_listed_through_each_write)
{
    const VaultEntry one = vaultEntry("a", QStringLiteral("One"));
    const VaultEntry two = vaultEntry("b", QStringLiteral("Two"));
    const VaultEntry again = vaultEntry("a", QStringLiteral("One again"));
    const VaultEntry added = vaultEntry("c", QStringLiteral("Three"));
    const struct
    {
        const char* name;
        QList<VaultEntry> after;
        QStringList titles;
        int inserted;
        int removed;
    } cases[] = {
        { "one added in front", { added, one, two, again },
            { QStringLiteral("Three"), QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("One again") }, 1,
            0 },
        { "the repeat removed", { one, two }, { QStringLiteral("One"), QStringLiteral("Two") }, 0, 1 },
        { "two moved to the front", { two, one, again },
            { QStringLiteral("Two"), QStringLiteral("One"), QStringLiteral("One again") }, 1, 1 },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        VaultEntryListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setEntries({ one, two, again }, VaultEntryListModel::Secrets::close);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);

        model.setEntries(entry.after, VaultEntryListModel::Secrets::keep);

        EXPECT_EQ(titles(model), entry.titles);
        EXPECT_EQ(model.entries(), entry.after);
        EXPECT_EQ(test::spannedRows(inserts), entry.inserted);
        EXPECT_EQ(test::spannedRows(removals), entry.removed);
    }
}

} // namespace
} // namespace zarvo
