#include "GuiThreadReads.h"
#include "Render.h"
#include "ShownVaultWidget.h"
#include "TestSupport.h"

#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Crypto/Vault/WidgetVaultCrypto.h"
#include "ZarvoClient/Crypto/Vault/WidgetVaultStorage.h"
#include "ZarvoClient/UI/Components/Banner.h"
#include "ZarvoClient/UI/Components/ModelRowsView.h"
#include "ZarvoClient/UI/Features/Vault/VaultFileDialog.h"
#include "ZarvoClient/UI/Features/Vault/VaultWidget.h"
#include "ZarvoClient/UI/Model/ClientVaultServices.h"
#include "ZarvoFoundation/Files.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using namespace zarvo;
using namespace std::chrono_literals;

namespace {

using test::passwords;
using test::sealedEntry;
using test::ShownWidget;
using test::storedEntries;
using test::storeEntries;

bool writtenByTest(const QByteArray& bytes, const QString& path)
{
    const test::TestsOwnReads own;
    return Files::writeBytes(bytes, path, Files::ownerOnly);
}

QString openedSecret(const VaultEnvelope& secret)
{
    const test::TestsOwnReads own;
    return WidgetVaultCrypto::decrypt(passwords, secret).value_or("");
}

// Rebuilt views show from the event loop, as they do on screen.
QImage renderShown(QWidget& widget, const QString& name)
{
    QCoreApplication::sendPostedEvents();
    return test::render(widget, name);
}

// The labels on screen once the rebuilt views are shown.
QStringList labelTexts(const QWidget& widget)
{
    QCoreApplication::sendPostedEvents();
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>())
        if (label->isVisibleTo(&widget))
            texts << label->text();
    return texts;
}

} // namespace

TEST(VaultWidgetTest, rendersItsStates)
{
    {
        ShownWidget empty(passwords, VaultWidget::Kind::password);
        renderShown(empty.widget, "vault-widget-empty-passwords");
        EXPECT_TRUE(labelTexts(empty.widget).contains("No passwords yet"));
        EXPECT_TRUE(labelTexts(empty.widget).contains("0 passwords"));
    }
    {
        ShownWidget notes(QStringLiteral("secure-notes"), VaultWidget::Kind::note);
        renderShown(notes.widget, "vault-widget-empty-notes");
        EXPECT_TRUE(labelTexts(notes.widget).contains("No notes yet"));
        notes.widget.setAdding(true);
        auto* composer = notes.widget.findChild<QWidget*>("composer");
        ASSERT_TRUE(test::waitUntil([&] { return composer->maximumHeight() == QWIDGETSIZE_MAX; }));
        renderShown(notes.widget, "vault-widget-note-composer");
        EXPECT_FALSE(labelTexts(notes.widget).contains("No notes yet"));
    }
    {
        ASSERT_TRUE(storeEntries(
            passwords, { sealedEntry("A", "<b>Mail</b>", "s3cret <i>", 2), sealedEntry("B", "Bank", "other", 1) }));
        ShownWidget list(passwords, VaultWidget::Kind::password);
        list.widget.toggleReveal(list.widget.entries().first());
        list.settle();
        renderShown(list.widget, "vault-widget-revealed");
        const QStringList texts = labelTexts(list.widget);
        EXPECT_TRUE(texts.contains("2 passwords"));
        EXPECT_TRUE(texts.contains("s3cret <i>"));
        EXPECT_FALSE(texts.contains("other"));
        for (const QLabel* label : list.widget.findChildren<QLabel*>()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    {
        ShownWidget missing(passwords, VaultWidget::Kind::password,
            std::unexpected(VaultLibraryError { VaultLibraryError::Code::notLoaded,
                QStringLiteral("The post-quantum library (liboqs) was not found. Reinstall Zarvo Client.") }));
        renderShown(missing.widget, "vault-widget-library-missing");
        EXPECT_EQ(missing.widget.findChildren<Banner*>().size(), 1);
    }
}

TEST(VaultWidgetTest, savesFromTheFormAndAnnouncesTheChange)
{
    ShownWidget shown(passwords, VaultWidget::Kind::password);
    QStringList announced;
    const auto subscription = EventBus::shared().subscribe([&](const AppEvent& event) {
        if (const auto* changed = std::get_if<AppEvents::widgetEntriesChanged>(&event))
            announced << changed->widgetID;
    });
    shown.widget.setAdding(true);
    const auto fields = shown.widget.findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 4);
    auto* save = shown.widget.findChild<QPushButton*>();
    fields[0]->setText("   ");
    fields[3]->setText("pw");
    EXPECT_FALSE(save->isEnabled());
    fields[0]->setText(" Mail ");
    ASSERT_TRUE(save->isEnabled());
    save->click();
    shown.settle();

    ASSERT_EQ(shown.widget.entries().size(), 1) << shown.widget.errorMessage().value_or("").toStdString();
    EXPECT_EQ(shown.widget.entries()[0].label, "Mail");
    EXPECT_EQ(openedSecret(shown.widget.entries()[0].secret), "pw");
    EXPECT_TRUE(fields[0]->text().isEmpty());
    EXPECT_TRUE(test::waitUntil([&] { return announced == QStringList { passwords }; }));
}

TEST(VaultWidgetTest, aBrokenListIsShownAsAnErrorAndNeverReplaced)
{
    const QString path = AppPaths::widgets() + QStringLiteral("/password-vault/entries.json");
    ASSERT_TRUE(writtenByTest("[{\"id\": 1}]", path));
    ShownWidget shown(passwords, VaultWidget::Kind::password);
    ASSERT_TRUE(shown.widget.errorMessage());
    EXPECT_EQ(shown.widget.findChildren<Banner*>().size(), 1);

    shown.widget.setAdding(true);
    const auto fields = shown.widget.findChildren<QLineEdit*>();
    fields[0]->setText("Mail");
    fields[3]->setText("pw");
    shown.widget.save();
    VaultFileDialog::setNextAnswer(QString(QStringLiteral(ZARVO_TESTS_DIR "/ui/widgets/VaultWidget/import.csv")));
    shown.widget.importCSV();
    shown.settle();
    EXPECT_EQ(test::fileContents(path, "<unreadable>"), "[{\"id\": 1}]");
    EXPECT_TRUE(shown.widget.errorMessage());
}

TEST(VaultWidgetTest, copiesTheSecretAndClearsItOnlyIfStillThere)
{
    ASSERT_TRUE(storeEntries(passwords, { sealedEntry("A", "Mail", "s3cret", 1) }));
    ShownWidget shown(passwords, VaultWidget::Kind::password);
    shown.widget.setClipboardClearDelay(200ms);
    QClipboard* clipboard = QGuiApplication::clipboard();

    shown.widget.copy(shown.widget.entries()[0]);
    shown.settle();
    EXPECT_EQ(clipboard->text(), "s3cret");
    EXPECT_EQ(clipboard->mimeData()->data("x-kde-passwordManagerHint"), "secret");
    EXPECT_TRUE(test::waitUntil([&] { return clipboard->text().isEmpty(); }));

    shown.widget.copy(shown.widget.entries()[0]);
    shown.settle();
    clipboard->setText("mine");
    bool waited = false;
    QTimer::singleShot(600ms, [&] { waited = true; });
    ASSERT_TRUE(test::waitUntil([&] { return waited; }));
    EXPECT_EQ(clipboard->text(), "mine");
}

TEST(VaultWidgetTest, csvRoundTripKeepsEveryPasswordAndTheExportIsPrivate)
{
    ShownWidget shown(passwords, VaultWidget::Kind::password);
    VaultFileDialog::setNextAnswer(QString(QStringLiteral(ZARVO_TESTS_DIR "/ui/widgets/VaultWidget/import.csv")));
    shown.widget.importCSV();
    shown.settle();
    EXPECT_EQ(shown.widget.notice(), "Imported 3, skipped 1");
    ASSERT_EQ(shown.widget.entries().size(), 3) << shown.widget.errorMessage().value_or("").toStdString();

    const QString exported = test::processRoot() + QStringLiteral("/export.csv");
    VaultFileDialog::setNextAnswer(exported);
    shown.widget.exportCSV();
    shown.settle();
    EXPECT_EQ(shown.widget.notice(), "Exported 3");
    struct stat status
    {
    };
    {
        const test::TestsOwnReads own;
        ASSERT_EQ(::stat(QFile::encodeName(exported).constData(), &status), 0);
    }
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(QString::fromUtf8(test::fileContents(exported, "<unreadable>")),
        QStringLiteral("name,url,username,password\n"
                       "Mail,https://mail.test,ann,\" pw with, comma \"\n"
                       "https://bank.test,https://bank.test,,\"say \"\"hi\"\"\"\n"
                       "Imported,,bob,\"two\nlines\""));
}

TEST(VaultWidgetTest, aCsvWithoutAPasswordColumnShowsWhyNothingWasImported)
{
    ShownWidget shown(passwords, VaultWidget::Kind::password);
    const QString file = test::processRoot() + QStringLiteral("/no-passwords.csv");
    ASSERT_TRUE(writtenByTest("name,url\nMail,https://mail.test\n", file));
    VaultFileDialog::setNextAnswer(file);
    shown.widget.importCSV();
    shown.settle();
    EXPECT_EQ(shown.widget.errorMessage(), QStringLiteral("That CSV has no password column."));
    EXPECT_FALSE(shown.widget.notice());
    EXPECT_TRUE(shown.widget.entries().isEmpty());
    const test::TestsOwnReads own;
    QFile::remove(file);
}

TEST(VaultWidgetTest, aFailedSealOrOpenStopsTheCsvActionWithItsReason)
{
    VaultEntry damaged = sealedEntry("A", "Mail", "s3cret", 1);
    damaged.secret.cipherText = sealedEntry("B", "Other", "other", 1).secret.cipherText;
    ASSERT_TRUE(storeEntries(passwords, { damaged }));
    const QString path = AppPaths::widgets() + QStringLiteral("/password-vault/entries.json");
    const QByteArray before = test::fileContents(path, "<unreadable>");
    ShownWidget shown(passwords, VaultWidget::Kind::password);

    // Its own name: an earlier case of this program may have exported to the other one.
    const QString exported = test::processRoot() + QStringLiteral("/refused-export.csv");
    VaultFileDialog::setNextAnswer(exported);
    shown.widget.exportCSV();
    shown.settle();
    EXPECT_TRUE(shown.widget.errorMessage().value_or("").startsWith("Nothing was exported: "));
    {
        const test::TestsOwnReads own;
        EXPECT_FALSE(QFile::exists(exported));
    }

    // A secret key of the wrong length: the vault refuses to seal rather than make a new pair.
    const QString secretKey = AppPaths::widgets() + QStringLiteral("/vault/kyber768_private.bin");
    ASSERT_TRUE(writtenByTest(QByteArray(2399, 'k'), secretKey));
    VaultFileDialog::setNextAnswer(QString(QStringLiteral(ZARVO_TESTS_DIR "/ui/widgets/VaultWidget/import.csv")));
    shown.widget.importCSV();
    shown.settle();
    EXPECT_TRUE(shown.widget.errorMessage().value_or("").startsWith("Nothing was imported: "));
    EXPECT_FALSE(shown.widget.notice());
    EXPECT_EQ(test::fileContents(path, "<unreadable>"), before);
}

TEST(VaultWidgetTest, aReloadKeepsTheRowsOfUnchangedEntriesAndHidesRevealedOnes)
{
    ASSERT_TRUE(
        storeEntries(passwords, { sealedEntry("A", "Mail", "s3cret", 2), sealedEntry("B", "Bank", "other", 1) }));
    ShownWidget shown(passwords, VaultWidget::Kind::password);
    const auto rowOf = [&](const QString& title) -> QWidget* {
        QCoreApplication::sendPostedEvents();
        for (QLabel* label : shown.widget.findChildren<QLabel*>())
            if (label->text() == title && label->isVisibleTo(&shown.widget))
                return label->parentWidget();
        return nullptr;
    };
    QWidget* bank = rowOf("Bank");
    ASSERT_NE(bank, nullptr);
    rowOf("Mail")->findChild<QToolButton*>("revealButton")->click();
    shown.settle();
    ASSERT_TRUE(labelTexts(shown.widget).contains("s3cret"));

    // Another widget's change leaves everything; this widget's own reloads and hides the secret.
    EventBus::shared().publish(AppEvents::widgetEntriesChanged { QStringLiteral("secure-notes") });
    QCoreApplication::processEvents();
    EXPECT_TRUE(labelTexts(shown.widget).contains("s3cret"));
    EventBus::shared().publish(AppEvents::widgetEntriesChanged { passwords });
    ASSERT_TRUE(test::waitUntil([&] { return !labelTexts(shown.widget).contains("s3cret"); }));
    EXPECT_EQ(rowOf("Bank"), bank);

    // The delete button of a kept row removes its own entry, once confirmed.
    bank->findChild<QToolButton*>("deleteButton")->click();
    shown.widget.findChild<QMessageBox*>("deleteConfirmation")->findChild<QPushButton*>("confirm")->click();
    shown.settle();
    ASSERT_EQ(shown.widget.entries().size(), 1);
    EXPECT_EQ(shown.widget.entries()[0].id, "A");
}

// One key on the trash button only asks; Escape and Return (Cancel is the default) keep the entry.
TEST(VaultWidgetTest, deletingAnEntryAsksAndOnlyTheDestructiveAnswerDeletes)
{
    struct Case
    {
        VaultWidget::Kind kind;
        std::function<void(QMessageBox&)> answer;
        bool deleted;
    };
    const auto key = [](Qt::Key pressed) { return [pressed](QMessageBox& box) { QTest::keyClick(&box, pressed); }; };
    const std::vector<std::pair<const char*, Case>> cases {
        { "escape", { VaultWidget::Kind::password, key(Qt::Key_Escape), false } },
        { "return", { VaultWidget::Kind::password, key(Qt::Key_Return), false } },
        { "cancel",
            { VaultWidget::Kind::note, [](QMessageBox& box) { box.findChild<QPushButton*>("cancel")->click(); },
                false } },
        { "delete",
            { VaultWidget::Kind::note, [](QMessageBox& box) { box.findChild<QPushButton*>("confirm")->click(); },
                true } },
    };
    for (const auto& [name, test] : cases) {
        SCOPED_TRACE(name);
        const QString id = test.kind == VaultWidget::Kind::password ? passwords : QStringLiteral("secure-notes");
        ASSERT_TRUE(storeEntries(id, { sealedEntry("A", "Mail", "s3cret", 1) }));
        ShownWidget shown(id, test.kind);
        QCoreApplication::sendPostedEvents();
        auto* trash = shown.widget.findChild<QToolButton*>("deleteButton");
        ASSERT_NE(trash, nullptr);
        EXPECT_EQ(trash->accessibleName(), "Delete Mail");
        trash->setFocus();
        QTest::keyClick(trash, Qt::Key_Space);
        EXPECT_EQ(storedEntries(id).size(), 1);
        auto* question = shown.widget.findChild<QMessageBox*>("deleteConfirmation");
        ASSERT_NE(question, nullptr);
        EXPECT_TRUE(question->text().contains("Mail"));
        test.answer(*question);
        shown.settle();
        EXPECT_EQ(storedEntries(id).isEmpty(), test.deleted);
        EXPECT_EQ(shown.widget.entries().isEmpty(), test.deleted);
    }
}

// Space on a control its action removes or remakes leaves the keyboard beside it, never on "Show" (which would
// reveal a secret on the next key): after Save on the list, after Show on Hide, after a delete on the neighbour's
// delete, which asks. The next two presses change nothing kept; a shown secret is in no accessible name.
TEST(VaultWidgetTest, spaceOnAControlThatGoesLeavesTheFocusBesideIt_andNoNameCarriesASecret)
{
    const struct
    {
        const char* name;
        const char* control;
        // The focus after: a control's name in the same row or the neighbour's, or empty for the list.
        const char* focus;
        bool sameRow;
        qsizetype entriesAfter;
    } cases[] = {
        { "save", "saveButton", "", false, 3 },
        { "show", "revealButton", "revealButton", true, 2 },
        { "delete", "deleteButton", "deleteButton", false, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(storeEntries(
            passwords, { sealedEntry("A", "Mail", "s3cret", 2), sealedEntry("B", "Bank", "hunter2-secret", 1) }));
        ShownWidget shown(passwords, VaultWidget::Kind::password);
        shown.widget.resize(500, 420);
        shown.widget.activateWindow();
        ASSERT_TRUE(test::waitUntil([&] { return shown.widget.isActiveWindow(); }));
        ASSERT_TRUE(
            test::waitUntil([&] { return shown.widget.findChildren<QToolButton*>("deleteButton").size() == 2; }));
        QWidget* control = nullptr;
        QWidget* row = nullptr;
        if (std::string_view(c.control) == "saveButton") {
            shown.widget.setAdding(true);
            auto* composer = shown.widget.findChild<QWidget*>("composer");
            ASSERT_TRUE(test::waitUntil([&] { return composer->maximumHeight() == QWIDGETSIZE_MAX; }));
            const auto fields = composer->findChildren<QLineEdit*>();
            fields[0]->setText("Work");
            fields[3]->setText("w0rk-secret");
            control = composer->findChild<QPushButton*>();
        } else {
            for (QToolButton* button : shown.widget.findChildren<QToolButton*>(c.control)) {
                if (button->accessibleName().endsWith(" Mail"))
                    control = button;
            }
            ASSERT_NE(control, nullptr);
            row = control->parentWidget();
        }
        control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control, Qt::Key_Space);
        if (auto* question = shown.widget.findChild<QMessageBox*>("deleteConfirmation"))
            question->findChild<QPushButton*>("confirm")->click();
        shown.settle();
        ASSERT_EQ(storedEntries(passwords).size(), c.entriesAfter);

        QWidget* focused = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            focused = QApplication::focusWidget();
            return focused != nullptr && focused->objectName() == c.focus && focused->isVisible();
        })) << "focus on "
            << (focused ? focused->objectName().toStdString() : "nothing");
        if (std::string_view(c.focus).empty()) {
            EXPECT_NE(qobject_cast<ModelRowsView*>(focused), nullptr);
        } else if (c.sameRow) {
            EXPECT_EQ(focused->accessibleName(), "Hide Mail");
        } else {
            EXPECT_NE(focused->parentWidget(), row);
        }

        for (int press = 2; press <= 3; ++press) {
            SCOPED_TRACE(press);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            shown.settle();
            EXPECT_EQ(storedEntries(passwords).size(), c.entriesAfter);
            // On the neighbour's delete each press only asks.
            EXPECT_EQ(shown.widget.findChild<QMessageBox*>("deleteConfirmation") != nullptr,
                std::string_view(c.name) == "delete");
            if (auto* question = shown.widget.findChild<QMessageBox*>("deleteConfirmation"))
                question->findChild<QPushButton*>("cancel")->click();
        }

        // Shown, every secret stays out of what a screen reader names.
        for (const char* title : { "Work", "Mail", "Bank" }) {
            for (QToolButton* reveal : shown.widget.findChildren<QToolButton*>("revealButton")) {
                if (reveal->isVisible() && reveal->accessibleName() == QStringLiteral("Show ") + title) {
                    reveal->click();
                    shown.settle();
                    break;
                }
            }
        }
        ASSERT_TRUE(test::waitUntil([&] { return labelTexts(shown.widget).contains("hunter2-secret"); }));
        for (QWidget* part : shown.widget.findChildren<QWidget*>()) {
            QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(part);
            const QString name = readable != nullptr ? readable->text(QAccessible::Name) : QString();
            for (const char* secret : { "s3cret", "hunter2-secret", "w0rk-secret" })
                EXPECT_FALSE(name.contains(secret)) << part->objectName().toStdString() << ": " << name.toStdString();
        }
    }
}

// Tab follows the screen: the toolbar, the composer while it is open (its fields, then Save once it can save), then
// each row's reveal, copy and delete; a note's text passes Tab on.
TEST(VaultWidgetTest, tabFollowsTheScreen)
{
    const struct
    {
        const char* name;
        QString id;
        VaultWidget::Kind kind;
        bool adding;
    } cases[] = {
        { "passwords", passwords, VaultWidget::Kind::password, false },
        { "adding a password", passwords, VaultWidget::Kind::password, true },
        { "adding a note", QStringLiteral("secure-notes"), VaultWidget::Kind::note, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(storeEntries(c.id, { sealedEntry("A", "Mail", "s3cret", 2), sealedEntry("B", "Bank", "1234", 1) }));
        ShownWidget shown(c.id, c.kind);
        ASSERT_TRUE(
            test::waitUntil([&] { return shown.widget.findChildren<QToolButton*>("deleteButton").size() == 2; }));
        if (c.adding) {
            shown.widget.setAdding(true);
            auto* composer = shown.widget.findChild<QWidget*>("composer");
            ASSERT_TRUE(test::waitUntil([&] { return composer->maximumHeight() == QWIDGETSIZE_MAX; }));
            for (QLineEdit* field : composer->findChildren<QLineEdit*>())
                field->setText(QStringLiteral("Work"));
            if (auto* note = composer->findChild<QPlainTextEdit*>())
                note->setPlainText(QStringLiteral("Door code"));
            ASSERT_TRUE(composer->findChild<QPushButton*>()->isEnabled());
        }
        EXPECT_EQ(test::tabStepsAgainstTheScreen(shown.widget).join(QStringLiteral("; ")).toStdString(), "");
    }
}

TEST(VaultWidgetTest, rowsAreBuiltAsTheListIsScrolled)
{
    QList<VaultEntry> many;
    for (int index = 0; index < 100; ++index)
        many << sealedEntry(QString::number(index), QStringLiteral("Entry %1").arg(index), "pw", 1000 - index);
    ASSERT_TRUE(storeEntries(passwords, many));
    ShownWidget shown(passwords, VaultWidget::Kind::password);
    const auto builtRows = [&] {
        QCoreApplication::sendPostedEvents();
        return shown.widget.findChildren<QToolButton*>("deleteButton").size();
    };
    const qsizetype first = builtRows();
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 100);

    QScrollBar* bar = shown.widget.findChild<QScrollArea*>()->verticalScrollBar();
    ASSERT_TRUE(test::waitUntil([&] {
        bar->setValue(bar->maximum());
        return builtRows() == 100;
    }));
    EXPECT_TRUE(labelTexts(shown.widget).contains("Entry 99"));
}
