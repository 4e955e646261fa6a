// The longest the GUI thread is kept from its events while the notifications page lists and deletes with 1,000,
// 10,000 and 100,000 records in the notification log, and while the password widget reloads, saves, removes and
// imports 100 CSV rows with 1,000 entries in its vault. Each act starts as a click would, on the GUI thread, and ends
// once its result shows and its write is on disk; its stall is the longest of its own call and of every event the
// GUI thread handled meanwhile. The time until the write is on disk is printed beside it. Interleaved rounds whose
// order of acts turns each round, every result checked against what was written.
// Prints min/median/max per act and exits non-zero when the median stall of an act at 100,000 records or with the
// vault reaches 16 ms (one frame at 60 Hz).
// Usage: gui_stall_benchmark [rounds]

#include "NotificationLogOf.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/NotificationStore.h"
#include "ZarvoClient/Crypto/Vault/WidgetVaultCrypto.h"
#include "ZarvoClient/Crypto/Vault/WidgetVaultStorage.h"
#include "ZarvoClient/UI/Features/Notifications/NotificationsPage.h"
#include "ZarvoClient/UI/Features/Notifications/NotificationsViewModel.h"
#include "ZarvoClient/UI/Features/Vault/VaultFileDialog.h"
#include "ZarvoClient/UI/Features/Vault/VaultWidget.h"
#include "ZarvoClient/UI/Model/ClientVaultServices.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoFoundation/MainThread.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace zarvo;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Times every event the GUI thread handles, outermost deliveries only: a handler's own sends belong to it.
class TimedApplication final : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (m_depth > 0)
            return QApplication::notify(receiver, event);
        ++m_depth;
        const Clock::time_point start = Clock::now();
        const bool handled = QApplication::notify(receiver, event);
        longest = std::max(longest, millisecondsSince(start));
        --m_depth;
        return handled;
    }

    double longest = 0;

private:
    int m_depth = 0;
};

struct Measured
{
    double stall = 0; // the longest the GUI thread was held, in milliseconds
    double done = 0; // until the result showed and the write was on disk
};

// Runs `act` as an event handler would, then handles events until `finished` says the act's work is done.
Measured measure(TimedApplication& application, const std::function<void()>& act, const std::function<bool()>& finished)
{
    QCoreApplication::processEvents();
    application.longest = 0;
    const Clock::time_point start = Clock::now();
    act();
    double stall = millisecondsSince(start);
    while (!finished())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double done = millisecondsSince(start);
    return { std::max(stall, application.longest), done };
}

const QString passwords = QStringLiteral("password-vault");

QList<VaultEntry> vaultOf(qsizetype count)
{
    QList<VaultEntry> entries;
    for (qsizetype index = 0; index < count; ++index) {
        VaultEntry entry;
        entry.id = QStringLiteral("ENTRY-%1").arg(index);
        entry.label = QStringLiteral("Account %1").arg(index);
        entry.username = QStringLiteral("user%1@example.org").arg(index);
        entry.createdAt = entry.updatedAt = 1'700'000'000'000 - index;
        entry.secret = WidgetVaultCrypto::encrypt(passwords, QStringLiteral("secret %1").arg(index)).value();
        entries << entry;
    }
    return entries;
}

QString csvOf(qsizetype rows)
{
    QString text = QStringLiteral("name,url,username,password\n");
    for (qsizetype row = 0; row < rows; ++row)
        text += QStringLiteral("Imported %1,https://site%1.test,user%1,pw%1\n").arg(row);
    return text;
}

struct Spread
{
    double min, median, max;
};

Spread spread(std::vector<double> values)
{
    std::ranges::sort(values);
    return { values.front(), values[values.size() / 2], values.back() };
}

std::string shown(const std::vector<double>& values)
{
    const Spread s = spread(values);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f/%.2f/%.2f", s.min, s.median, s.max);
    return text;
}

void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir root;
    for (const char* variable : { "ZARVO_VPN_DATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME" })
        qputenv(variable, (root.path() + QLatin1Char('/') + QString::fromLatin1(variable)).toUtf8());
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication application(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    AppPaths::bootstrap();
    NotificationStore& store = NotificationStore::shared();

    NotificationsViewModel notifications;
    NotificationsPage page(notifications);
    page.resize(500, 600);
    page.show();

    ClientVaultServices vault;
    constexpr qsizetype vaultEntries = 1000;
    constexpr qsizetype importedRows = 100;
    const QList<VaultEntry> startingVault = vaultOf(vaultEntries);
    const QString csv = root.path() + QStringLiteral("/import.csv");
    if (!Files::writeBytes(csvOf(importedRows).toUtf8(), csv))
        fail("could not write the CSV file");
    VaultWidget widget(passwords, VaultWidget::Kind::password, vault, {});
    widget.resize(420, 600);
    widget.show();
    // Done once every call queued so far, and the reloads their announcements bring, have answered.
    const auto vaultSettled = [&vault] {
        for (int hop = 0; hop < 3; ++hop) {
            bool answered = false;
            vault.queue().async([&answered] { runOnMainThread([&answered] { answered = true; }); });
            while (!answered)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        return true;
    };

    // The acts on notifications at each size, then the vault's, in an order that turns each round.
    std::vector<std::string> acts { "list 1000", "delete 1000", "list 10000", "delete 10000", "list 100000",
        "delete 100000", "vault reload", "vault save", "vault remove", "vault import" };
    std::map<std::string, std::vector<double>> stalls, dones;
    for (int round = 0; round < rounds; ++round) {
        std::ranges::rotate(acts, acts.begin() + 1);
        if (round % 2)
            std::ranges::reverse(acts);
        for (const std::string& act : acts) {
            Measured measured;
            if (act.starts_with("list") || act.starts_with("delete")) {
                const qsizetype size = std::stoll(act.substr(act.find(' ') + 1));
                if (!benchmark::writeNotificationLogOf(size))
                    fail("could not write the log");
                bool listed = false;
                if (act.starts_with("list")) {
                    measured = measure(
                        application, [&] { notifications.load([&listed] { listed = true; }); },
                        [&listed] { return listed; });
                    if (notifications.notifications().size() != 100 || notifications.notifications().front().id != size)
                        fail("the list is wrong");
                } else {
                    notifications.load([&listed] { listed = true; });
                    while (!listed)
                        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
                    const NotificationRecord newest = notifications.notifications().front();
                    bool written = false;
                    measured = measure(
                        application,
                        [&] {
                            notifications.deleteNotification(newest);
                            // Behind the deletion on the store's queue: it answers once the log is written.
                            store.readNewestLater(1, &notifications, [&written](const auto&) { written = true; });
                        },
                        [&written] { return written; });
                    if (notifications.notifications().front().id != size - 1 || store.all(1).value(0).id != size - 1)
                        fail("the deletion is wrong");
                }
            } else {
                if (!WidgetVaultStorage::save(passwords, startingVault))
                    fail("could not write the vault");
                widget.reload();
                vaultSettled();
                if (widget.entries().size() != vaultEntries)
                    fail("the vault did not load");
                qsizetype expected = vaultEntries;
                if (act == "vault reload") {
                    measured = measure(
                        application, [&] { widget.reload(); }, vaultSettled);
                } else if (act == "vault save") {
                    widget.setAdding(true);
                    const QList<QLineEdit*> fields = widget.findChildren<QLineEdit*>();
                    fields[0]->setText(QStringLiteral("New account"));
                    fields[3]->setText(QStringLiteral("new secret"));
                    measured = measure(
                        application, [&] { widget.save(); }, vaultSettled);
                    expected = vaultEntries + 1;
                } else if (act == "vault remove") {
                    const VaultEntry first = widget.entries().front();
                    measured = measure(
                        application, [&] { widget.remove(first); }, vaultSettled);
                    expected = vaultEntries - 1;
                } else {
                    VaultFileDialog::setNextAnswer(csv);
                    measured = measure(
                        application, [&] { widget.importCSV(); }, vaultSettled);
                    expected = vaultEntries + importedRows;
                }
                if (widget.entries().size() != expected
                    || WidgetVaultStorage::load(passwords).value().size() != expected)
                    fail("the vault's edit is wrong");
            }
            stalls[act].push_back(measured.stall);
            dones[act].push_back(measured.done);
        }
    }

    std::printf("%d rounds; milliseconds min/median/max\n", rounds);
    std::printf("%-16s %-24s %-24s\n", "act", "longest GUI stall", "shown and written");
    bool met = true;
    for (const char* act : { "list 1000", "list 10000", "list 100000", "delete 1000", "delete 10000", "delete 100000",
             "vault reload", "vault save", "vault remove", "vault import" }) {
        std::printf("%-16s %-24s %-24s\n", act, shown(stalls[act]).c_str(), shown(dones[act]).c_str());
        const std::string name = act;
        const bool bounded = name.ends_with("100000") || name.starts_with("vault");
        if (bounded && spread(stalls[act]).median >= 16.0)
            met = false;
    }
    std::printf("%s (bound: a median stall under 16 ms for every act at 100,000 records and in the vault of %lld)\n",
        met ? "met" : "NOT met", (long long)vaultEntries);
    return met ? 0 : 1;
}
