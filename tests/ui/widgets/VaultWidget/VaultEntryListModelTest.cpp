#include "ZarvoClient/UI/Features/Vault/VaultEntryListModel.h"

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

TEST(VaultEntryListModelTest, a_new_list_resets_the_rows_and_keeps_or_closes_the_opened_secrets)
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

        model.setEntries(
            { vaultEntry("a", QStringLiteral("Bank"), QStringLiteral("ann")), vaultEntry("b", std::nullopt) },
            entry.secrets);

        EXPECT_EQ(resets.count(), 1);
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

} // namespace
} // namespace zarvo
