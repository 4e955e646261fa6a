/*
 * Drives a ProtectionRulesWidget over a protection engine and temporary files, then compares what
 * the widget shows with what the engine and the disk hold. A test usually records findings first,
 * calls shown() to bind a model and wait for the first load, clicks through the object names of
 * rows and buttons, and settles the model before looking again. Reads the test makes for itself
 * sit inside TestsOwnReads scopes, because a file opened on the GUI thread otherwise counts as a
 * failure. The parameterized tests at the end reuse the same fixture to follow the keyboard focus
 * after Space has been pressed.
 */
#include "GuiThreadReads.h"
#include "ProtectionViewsSupport.h"

#include "ZarvoClient/UI/Components/Banner.h"
#include "ZarvoClient/UI/Components/ModelRowsView.h"
#include "ZarvoClient/UI/Features/Protection/ProtectionRulesWidget.h"
#include "ZarvoFoundation/Files.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <condition_variable>
#include <optional>

#include <gtest/gtest-spi.h>

namespace zarvo::test {

namespace {

// Content that does not parse gives an empty object instead of an error, so a damaged fixture
// shows up later, when its key or signature is used.
QJsonObject signedFixture()
{
    return QJsonDocument::fromJson(readFile(ZARVO_SECURITY_FIXTURES "/signed-policy.json")).object();
}

// Holds every containment request until released, answering as told.
class HeldContainment final : public ProcessContainment
{
public:
    // Notes the request before it blocks, so seen() can report a call that has arrived but not
    // been answered.
    std::expected<QString, HelperError> contain(std::int32_t pid, const QString& action, std::optional<qint64>) override
    {
        std::unique_lock lock(m_lock);
        requests << QStringLiteral("%1 %2").arg(action).arg(pid);
        // Waiting gives up the mutex, which lets seen() and release() in meanwhile. Once m_open is
        // set the predicate is already true and later requests pass straight through.
        m_released.wait(lock, [this] { return m_open; });
        if (refusal)
            return std::unexpected(*refusal);
        return QStringLiteral("ok");
    }
    // One release is enough for the object's whole life, as nothing closes the gate again.
    void release()
    {
        std::lock_guard lock(m_lock);
        m_open = true;
        m_released.notify_all();
    }
    QStringList seen()
    {
        std::lock_guard lock(m_lock);
        return requests;
    }
    // Empty means the request succeeds. Set it while no request is running, because contain()
    // reads it under a lock that outside writers do not take.
    std::optional<HelperError> refusal;

private:
    std::mutex m_lock;
    std::condition_variable m_released;
    bool m_open = false;
    QStringList requests;
};

} // namespace

class ProtectionRulesWidgetTest : public ProtectionViewsTest
{
protected:
    // A fatal failure here makes the framework skip the test body, so no test runs without its
    // folder.
    void SetUp() override
    {
        ProtectionViewsTest::SetUp();
        ASSERT_TRUE(files.isValid());
    }

    // The default content is repeated as a literal where a test hashes it or reads it back, so
    // change them together.
    QString place(const QString& name, const QByteArray& content = "flagged content")
    {
        const QString path = files.path() + QLatin1Char('/') + name;
        EXPECT_TRUE(writeFile(path, content));
        return path;
    }

    // The widget refers to bound->model, so it must be gone before bound is replaced or destroyed.
    // A test that keeps the result in a local variable satisfies this, since locals go before the
    // fixture's members.
    std::unique_ptr<ProtectionRulesWidget> shown()
    {
        bound = std::make_unique<BoundProtection>(engine(), scan(engine()), policy(), yara);
        auto widget = std::make_unique<ProtectionRulesWidget>(bound->model);
        widget->resize(420, 1900);
        widget->show();
        settle(bound->model);
        return widget;
    }

    // Clicks a row's button and waits for the engine call and the refresh after it.
    void clickInRow(ProtectionRulesWidget& widget, const QString& row, const QString& button)
    {
        QAbstractButton* control = inRow(widget, row, button);
        // A failed ASSERT leaves this helper only. The calling test goes on to its next statement.
        ASSERT_NE(control, nullptr) << row.toStdString() << " " << button.toStdString();
        ASSERT_TRUE(control->isEnabled());
        control->click();
        settle(bound->model);
    }

    // "Clear" asks first; the test answers it.
    static void clearDetectionsAnswering(QWidget& widget)
    {
        // Works because the click returns while the question is still open. The caller has to
        // settle its own model afterwards, as this static helper does not know which one is in
        // use.
        child(widget, "clearDetections")->click();
        auto* question = widget.findChild<QMessageBox*>("clearDetectionsConfirmation");
        ASSERT_NE(question, nullptr);
        question->findChild<QPushButton*>("confirm")->click();
    }

    // Looking at the disk from the test's own thread would otherwise be taken for a read by the
    // widget.
    static bool exists(const QString& path)
    {
        const TestsOwnReads own;
        return QFile::exists(path);
    }
    // False when there was nothing to remove, so asserting on the result also proves that the file
    // was still there.
    static bool removed(const QString& path)
    {
        const TestsOwnReads own;
        return QFile::remove(path);
    }

    // A scanner with nothing to scan, as the rules widget never starts one.
    PCScan& scan(EndpointSecurity& on)
    {
        // Held through pointers, so references handed out earlier stay valid when the vector
        // grows.
        scans.push_back(std::make_unique<PCScan>(on, PCScan::Roots {}));
        return *scans.back();
    }

    // Members are destroyed in reverse order: bound first, then the scanners it was given, and the
    // folder last.
    OwnTemporaryDir files;
    std::vector<std::unique_ptr<PCScan>> scans;
    std::unique_ptr<BoundProtection> bound;
};

// Follows one switch through its three states: off, then waiting with every switch disabled, then
// on and written to the settings file.
TEST_F(ProtectionRulesWidgetTest, switchingStoresTheSettingAfterAllSwitchesWait)
{
    auto widget = shown();
    auto* scripts = child<QCheckBox>(*widget, "switch-script-attacks");
    ASSERT_NE(scripts, nullptr);
    EXPECT_FALSE(scripts->isChecked());
    scripts->click();

    // Delivers what the click posted without waiting for the model's work, so the rows are seen in
    // their waiting state.
    QCoreApplication::sendPostedEvents();
    for (QCheckBox* other : widget->findChildren<QCheckBox*>()) {
        EXPECT_FALSE(other->isEnabled()) << other->objectName().toStdString();
    }
    EXPECT_NE(inRow<QWidget>(*widget, "row-script-attacks", "applying"), nullptr);

    // Looks the switch up again on each poll, because a refresh may remake the row and leave the
    // earlier pointer dangling.
    ASSERT_TRUE(waitUntil([&] {
        auto* now = child<QCheckBox>(*widget, "switch-script-attacks");
        return now && now->isEnabled() && now->isChecked();
    }));
    const QJsonObject settings = QJsonDocument::fromJson(readFile(edrFile("edr_settings.json"))).object();
    // A missing key yields an undefined value, which differs from true, so this also fails when
    // nothing was stored.
    EXPECT_EQ(settings.value("script-attacks"), QJsonValue(true));
    // Still disabled after the change is done, so this switch is held back by something other than
    // the wait.
    EXPECT_FALSE(child<QCheckBox>(*widget, "switch-on-access-scan")->isEnabled());
    EXPECT_TRUE(visibleTexts(*widget).contains("Blocking: off"));
}

TEST_F(ProtectionRulesWidgetTest, enforcedProtectionIsRequiredAndAlertsReachTheNewestPage)
{
    auto widget = shown();
    EXPECT_EQ(inRow<QLabel>(*widget, "row-test-markers", "required"), nullptr);

    // The policy arriving while shown reaches the view through its change event.
    const QJsonObject fixture = signedFixture();
    // An optional lets the scope end halfway through the test: pinning and applying may read here,
    // but the refresh they set off runs under the guard again.
    std::optional<TestsOwnReads> own(std::in_place);
    // The key is pinned before the document is applied, since the signature is checked against it.
    ASSERT_TRUE(policy().pinKey(fixture.value("publicKey").toString()));
    const auto applied = policy().apply(fixture.value("document").toString(), fixture.value("signature").toString());
    own.reset();
    ASSERT_TRUE(applied.applied) << applied.applied.error().description().toStdString();
    ASSERT_TRUE(waitUntil([&] { return inRow<QLabel>(*widget, "row-test-markers", "required") != nullptr; }));

    auto* markers = child<QCheckBox>(*widget, "switch-test-markers");
    ASSERT_NE(markers, nullptr);
    EXPECT_TRUE(markers->isChecked());
    EXPECT_FALSE(markers->isEnabled());
    EXPECT_NE(inRow<QLabel>(*widget, "row-test-markers", "required"), nullptr);
    EXPECT_TRUE(visibleTexts(*widget).contains("Your administrator requires this to stay on."));
    // The requirement belongs to single rules: the policy marks test-markers and leaves this row
    // without the label.
    EXPECT_EQ(inRow<QLabel>(*widget, "row-script-attacks", "required"), nullptr);
    renderNow(*widget, "protection-rules-required");

    // Recorded while the widget is already showing, so the row can appear only if the alert itself
    // reaches the page.
    recordFinding("alert-1", place("dropper.sh"));
    ASSERT_TRUE(waitUntil([&] { return widget->findChild<QWidget*>("detection-alert-1") != nullptr; }));
}

// 21 findings, numbered 0 to 20, spread over two pages with the newest first: page-20 is on the
// first, and page-0 on the second, after which there is nothing older.
TEST_F(ProtectionRulesWidgetTest, pagesOlderAndNewer)
{
    for (int index = 0; index < 21; ++index)
        recordFinding(QStringLiteral("page-%1").arg(index));
    auto widget = shown();
    EXPECT_NE(widget->findChild<QWidget*>("detection-page-20"), nullptr);
    EXPECT_EQ(widget->findChild<QWidget*>("detection-page-0"), nullptr);
    EXPECT_FALSE(child(*widget, "newerDetections")->isEnabled());
    EXPECT_EQ(child<QLabel>(*widget, "pageLabel")->text(), "Page 1");

    child(*widget, "olderDetections")->click();
    settle(bound->model);
    EXPECT_EQ(child<QLabel>(*widget, "pageLabel")->text(), "Page 2");
    EXPECT_NE(widget->findChild<QWidget*>("detection-page-0"), nullptr);
    EXPECT_FALSE(child(*widget, "olderDetections")->isEnabled());

    // An alert leaves an older page alone.
    recordFinding("page-21");
    QCoreApplication::processEvents();
    // detectionPage() counts from zero, so 1 here is the page labelled "Page 2".
    EXPECT_EQ(widget->detectionPage(), 1);
    EXPECT_EQ(widget->findChild<QWidget*>("detection-page-21"), nullptr);

    child(*widget, "newerDetections")->click();
    settle(bound->model);
    EXPECT_EQ(child<QLabel>(*widget, "pageLabel")->text(), "Page 1");
    // Shows that going back loads the page afresh, as page-21 was recorded after the first page
    // had last been shown.
    EXPECT_NE(widget->findChild<QWidget*>("detection-page-21"), nullptr);

    // No finding here has a process attached, so clearing leaves the list empty and the paging
    // buttons go with it.
    clearDetectionsAnswering(*widget);
    settle(bound->model);
    EXPECT_TRUE(visibleTexts(*widget).contains("Nothing has been flagged on this computer."));
    EXPECT_EQ(child(*widget, "olderDetections"), nullptr);
}

// Checks the guard the other tests lean on: if it stopped noticing reads, they would pass without
// proving anything. EXPECT_NONFATAL_FAILURE succeeds when its block produces exactly one non-fatal
// failure containing the given text.
TEST_F(ProtectionRulesWidgetTest, theGuardCatchesAReadOnTheGuiThread)
{
    const QString path = place("read-me.txt");
    EXPECT_NONFATAL_FAILURE({ (void)Files::readBytes(path, 64); }, "A file opened on the GUI thread: ");
    EXPECT_NONFATAL_FAILURE({ (void)yara.isLoaded(); }, "YaraEngine::isLoaded ran on the GUI thread");
}

// Showing the widget, a policy change and a page of older detections read the settings, the history and the
// quarantine's records on the view-model's queue.
TEST_F(ProtectionRulesWidgetTest, refreshesReadNoFileOnTheGuiThread)
{
    {
        // Covers the preparation alone. The scope closes before the widget is made, so everything
        // the widget and its model do runs under the guard.
        const TestsOwnReads own;
        const SecurityFinding finding = recordFinding("q", place("invoice.js"));
        // Bound by hand instead of through shown(), because the file has to be quarantined through
        // the services before a widget exists.
        bound = std::make_unique<BoundProtection>(engine(), scan(engine()), policy(), yara);
        ASSERT_TRUE(bound->services.quarantine(finding));
    }

    ProtectionRulesWidget widget(bound->model);
    widget.resize(420, 1900);
    widget.show();
    settle(bound->model);
    EXPECT_TRUE(visibleTexts(widget).contains("Quarantine · 1 held"));

    bound->model.apply(AppEvents::companyPolicyChanged { policy().rules() });
    settle(bound->model);
    bound->model.showPage(1);
    settle(bound->model);
    // With a single finding there is no second page, so asking for page 1 ends back on page 0.
    EXPECT_EQ(widget.detectionPage(), 0);
}

// Takes two files through the row actions in turn. Each step checks the engine's lists or the disk
// as well as the text, so a view that only looks right does not pass.
TEST_F(ProtectionRulesWidgetTest, quarantinePutBackKeepAndStopTrustingRealFiles)
{
    const QString flagged = place("invoice.js");
    // Different bytes from the first file, as trust is recorded by content hash and must concern
    // this file alone.
    const QString other = place("tool.bin", "other flagged content");
    recordFinding("q", flagged);
    recordFinding("k", other);
    auto widget = shown();

    clickInRow(*widget, "detection-q", "quarantine");
    EXPECT_FALSE(exists(flagged));
    ASSERT_EQ(quarantinedNow().size(), 1);
    // Quarantine rows are named after the entry's own id, not the id of the finding that led to
    // it.
    const QString entry = quarantinedNow().first().id;
    EXPECT_TRUE(visibleTexts(*widget).contains("Quarantine · 1 held"));
    EXPECT_EQ(inRow<QLabel>(*widget, "detection-q", "badge")->text(), "Quarantined");

    clickInRow(*widget, "detection-k", "keep");
    ASSERT_EQ(trustedNow().size(), 1);
    const QString sha = trustedNow().first().sha256;
    EXPECT_TRUE(visibleTexts(*widget).contains("Marked safe · 1"));
    EXPECT_TRUE(visibleTexts(*widget).contains("tool.bin"));
    renderNow(*widget, "protection-rules-lists");

    // A file back at the old place keeps the entry and says why.
    ASSERT_TRUE(writeFile(flagged, "newcomer"));
    clickInRow(*widget, "quarantine:" + entry, "putBack");
    EXPECT_NE(inRow<QLabel>(*widget, "quarantine:" + entry, "rowFailure"), nullptr);
    // The refused attempt must not overwrite what now lies at the old path.
    EXPECT_EQ(readFile(flagged), "newcomer");
    ASSERT_TRUE(removed(flagged));
    // The same entry can be put back once the path is free, which shows that the refusal lost
    // neither the entry nor its content.
    clickInRow(*widget, "quarantine:" + entry, "putBack");
    EXPECT_EQ(readFile(flagged), "flagged content");
    // A section disappears together with its last row instead of staying behind empty.
    EXPECT_EQ(widget->findChild<QWidget*>("quarantineSection"), nullptr);

    clickInRow(*widget, "trusted:" + sha, "stopTrusting");
    EXPECT_TRUE(trustedNow().isEmpty());
    EXPECT_EQ(widget->findChild<QWidget*>("trustedSection"), nullptr);
}

TEST_F(ProtectionRulesWidgetTest, deleteAsksOnceAndChangedContentIsNotKept)
{
    const QString flagged = place("payload.sh");
    recordFinding("d", flagged);
    const QString changing = place("changed.sh");
    // Filled in by hand so that it carries a chosen hash, which "keep" is later measured against.
    SecurityFinding changed;
    changed.id = "c";
    changed.severity = "medium";
    changed.fileName = "changed.sh";
    changed.filePath = changing;
    changed.desc = "Script attack";
    changed.ts = "2026-12-14T10:00:00Z";
    changed.action = "pending";
    // The hash of what place() writes by default, so the finding matches its file until the test
    // rewrites it.
    changed.sha256
        = QString::fromLatin1(QCryptographicHash::hash("flagged content", QCryptographicHash::Sha256).toHex());
    {
        const TestsOwnReads own;
        engine().record(changed, false);
    }
    auto widget = shown();

    clickInRow(*widget, "detection-d", "quarantine");
    ASSERT_EQ(quarantinedNow().size(), 1);
    const QString entry = quarantinedNow().first().id;
    const QString held = quarantinedNow().first().quarantinePath;
    // The first click only turns the row into a question. Nothing is asked of the engine yet, so
    // delivering posted events is enough, the held file still exists and "putBack" has made way
    // for the confirmation.
    inRow(*widget, "quarantine:" + entry, "delete")->click();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(exists(held));
    EXPECT_EQ(inRow(*widget, "quarantine:" + entry, "putBack"), nullptr);
    clickInRow(*widget, "quarantine:" + entry, "confirmDelete");
    EXPECT_FALSE(exists(held));
    EXPECT_TRUE(quarantinedNow().isEmpty());

    // The content flagged is not what lies there now: nothing is trusted and the row says so.
    ASSERT_TRUE(writeFile(changing, "rewritten after the detection"));
    clickInRow(*widget, "detection-c", "keep");
    EXPECT_TRUE(trustedNow().isEmpty());
    QLabel* failure = inRow<QLabel>(*widget, "detection-c", "detectionFailure");
    ASSERT_NE(failure, nullptr);
    EXPECT_FALSE(failure->text().isEmpty());
    // The refused row keeps its button, so the user can still decide about the file.
    EXPECT_NE(inRow(*widget, "detection-c", "keep"), nullptr);
}

// Uses its own engine, since the containment helper is passed in at construction. HeldContainment
// keeps the first call open, so the busy state can be examined for as long as needed.
TEST_F(ProtectionRulesWidgetTest, containmentRunsOffTheGuiThreadAndReportsRefusals)
{
    // Shared, as the engine needs the helper while the test keeps its own handle to release it and
    // read its log.
    auto held = std::make_shared<HeldContainment>();
    std::optional<TestsOwnReads> own(std::in_place);
    EndpointSecurity local({ policy(), yara, notifier, {}, held, folders, processes });
    SecurityFinding finding;
    finding.id = "held-1";
    finding.severity = "critical";
    finding.fileName = "miner";
    finding.desc = "Suspended by process behaviour";
    finding.ts = "2026-12-14T10:00:00Z";
    finding.action = "pending";
    finding.pid = 4242;
    finding.suspended = true;
    local.record(finding, false);
    // The same process under a second id, so one row can be ended and the other refused.
    SecurityFinding refused = finding;
    refused.id = "held-2";
    local.record(refused, false);

    PCScan localScan(local, PCScan::Roots {});
    own.reset();
    // Declared after the engine and scanner and before the widget, so each object is destroyed
    // before the ones it refers to.
    BoundProtection localBound(local, localScan, policy(), yara);
    ProtectionRulesWidget widget(localBound.model);
    widget.resize(420, 1900);
    widget.show();
    settle(localBound.model);
    renderNow(widget, "protection-rules-held-process");
    EXPECT_EQ(inRow(widget, "detection-held-1", "allow")->text(), "Allow and resume");

    // Clicked directly instead of through clickInRow(), which would settle the fixture's own
    // model, not bound here, and would wait for a call that is still being held.
    inRow(widget, "detection-held-1", "endIt")->click();
    // The GUI thread keeps running while the helper holds the call.
    ASSERT_TRUE(waitUntil([&] { return !held->seen().isEmpty(); }));
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(inRow(widget, "detection-held-1", "endIt")->isEnabled());
    EXPECT_FALSE(inRow(widget, "detection-held-1", "allow")->isEnabled());
    // Only the row acted on is busy, even though both findings name the same process.
    EXPECT_TRUE(inRow(widget, "detection-held-2", "endIt")->isEnabled());
    held->release();
    ASSERT_TRUE(waitUntil([&] { return inRow<QLabel>(widget, "detection-held-1", "badge") != nullptr; }));
    EXPECT_EQ(inRow<QLabel>(widget, "detection-held-1", "badge")->text(), "Ended");
    // Exactly one request arrived, with the action and pid joined as contain() records them:
    // "kill" and 4242.
    EXPECT_EQ(held->seen(), QStringList({ "kill 4242" }));

    // The gate has stayed open since release(), so the next request is answered at once, with this
    // refusal.
    held->refusal = HelperError::refused(QStringLiteral("no such process"));
    inRow(widget, "detection-held-2", "allow")->click();
    ASSERT_TRUE(waitUntil([&] { return inRow<QLabel>(widget, "detection-held-2", "detectionFailure") != nullptr; }));
    EXPECT_EQ(
        inRow<QLabel>(widget, "detection-held-2", "detectionFailure")->text(), "The process could not be resumed.");
    EXPECT_TRUE(inRow(widget, "detection-held-2", "allow")->isEnabled());
    own.emplace();
    // The newest finding comes first, so this is held-2: a resume that failed leaves it undecided.
    EXPECT_EQ(local.history(0, 50, {}).first().action, "pending");
    own.reset();

    // "Clear" keeps the finding of the process still held, and says so.
    clearDetectionsAnswering(widget);
    settle(localBound.model);
    // held-1 was ended and may go. held-2 is still suspended, and it is the one finding the note
    // counts.
    EXPECT_EQ(widget.findChild<QWidget*>("detection-held-1"), nullptr);
    EXPECT_NE(widget.findChild<QWidget*>("detection-held-2"), nullptr);
    ASSERT_NE(child<QLabel>(widget, "detectionsNote"), nullptr);
    EXPECT_TRUE(child<QLabel>(widget, "detectionsNote")->text().startsWith("1 findings of processes still held"));
}

TEST_F(ProtectionRulesWidgetTest, rendersPillsBannerBadgesAndDetails)
{
    recordFinding("plain", place("notes.txt"));
    SecurityFinding decided = recordFinding("decided", place("archive.zip"));
    {
        const TestsOwnReads own;
        // Quarantined straight through the engine before the widget exists, so its first load
        // already meets a decided finding.
        ASSERT_TRUE(engine().quarantine(decided.filePath, decided.id, decided.desc).has_value());
    }
    auto widget = shown();
    EXPECT_TRUE(visibleTexts(*widget).contains("Detection: off"));
    EXPECT_EQ(widget->findChildren<Banner*>().size(), 1);
    EXPECT_TRUE(visibleTexts(*widget).contains("Test marker <b>not bold</b>"));
    // A QLabel guesses the format of its text by default and would render tags found in a finding.
    // Checking each label's format also covers those whose present text has no markup.
    for (const QLabel* label : widget->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
    renderNow(*widget, "protection-rules-pills-banner-badges");

    // Expanding is a matter of the view alone, so there is no engine work to settle.
    inRow(*widget, "detection-plain", "expand")->click();
    QCoreApplication::sendPostedEvents();
    const QStringList texts = visibleTexts(*widget);
    EXPECT_TRUE(texts.contains("What matched"));
    EXPECT_TRUE(texts.contains("High"));
    EXPECT_TRUE(texts.contains("2026-12-14T10:00:00Z"));
    renderNow(*widget, "protection-rules-expanded-detection");
}

// Where the keyboard goes after Space on a control its action removes or remakes: a focused control in view beside
// it (the same row's, a neighbour's, or the list), never one elsewhere; and whether its first press changes what
// the engine holds. Neither of the next two presses may change anything.
struct KeyCase
{
    // Becomes part of the generated test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    // The row the control is in, from a row's object name (its first quarantine or trusted row, or a detection).
    const char* row;
    const char* control;
    // Presses before, to reach the control.
    QStringList before;
    // "same" row, "other" row of the same list, "list" itself, or "header".
    const char* focusRow;
    // Compared with the object name of the focused widget. Empty for "list", where the widget's
    // type is checked instead.
    const char* focusControl;
    bool acts;
};

// Found by the framework through the namespace of KeyCase. Without it a failing case would be
// printed as raw bytes.
void PrintTo(const KeyCase& key, std::ostream* out)
{
    *out << key.name;
}

class ProtectionKeysTest : public ProtectionRulesWidgetTest, public ::testing::WithParamInterface<KeyCase>
{
protected:
    // What the engine holds and the settings file, as one text.
    QString held()
    {
        // Two equal texts mean that nothing was changed in between. The history limit of 50 is
        // ample for the five findings the test records.
        const TestsOwnReads own;
        QStringList parts;
        for (const QuarantineEntry& entry : engine().quarantined())
            parts << entry.id;
        for (const TrustEntry& entry : engine().trusted())
            parts << entry.sha256;
        for (const SecurityFinding& finding : engine().history(0, 50, {}))
            parts << finding.id + ":" + finding.action;
        parts << QString::fromUtf8(readFile(edrFile("edr_settings.json")));
        return parts.join(u' ');
    }

    // Starts at the control itself and climbs through its parents. Returns null for header buttons
    // and for the list, which lie in no row; the punctuation in the prefixes keeps names such as
    // "quarantineSection" from matching.
    static QWidget* rowOf(QWidget* control)
    {
        for (QWidget* above = control; above != nullptr; above = above->parentWidget()) {
            const QString name = above->objectName();
            if (name.startsWith("quarantine:") || name.startsWith("trusted:") || name.startsWith("detection-"))
                return above;
        }
        return nullptr;
    }

    // findChildren() does not return widgets in screen order, so visible rows are compared by
    // their height within the widget and the topmost wins.
    QWidget* firstRow(QWidget& widget, const QString& prefix)
    {
        QCoreApplication::sendPostedEvents();
        QWidget* first = nullptr;
        for (QWidget* row : widget.findChildren<QWidget*>()) {
            if (row->objectName().startsWith(prefix) && row->isVisible()
                && (first == nullptr || row->mapTo(&widget, QPoint()).y() < first->mapTo(&widget, QPoint()).y()))
                first = row;
        }
        return first;
    }

    // The key goes straight to the given widget whether it has the focus or not, so a test about
    // focus has to set it first.
    void pressSpace(QWidget* control)
    {
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(control->isEnabled()) << control->objectName().toStdString();
        QTest::keyClick(control, Qt::Key_Space);
        settle(bound->model);
    }
};

// For deleteForGood, "delete" opens the question and Space on "confirmDelete" removes the entry,
// leaving the focus on "delete" in the other row. The second press then merely asks there and
// moves to "cancelDelete", and the third cancels, so neither changes anything.
const KeyCase keyCases[] = {
    { "deleteAsksInItsRow", "quarantine:", "delete", {}, "same", "cancelDelete", false },
    { "itsCancel", "quarantine:", "cancelDelete", { "delete" }, "same", "delete", false },
    { "deleteForGood", "quarantine:", "confirmDelete", { "delete" }, "other", "delete", true },
    { "quarantineADetection", "detection-p", "quarantine", {}, "same", "expand", true },
    { "stopTrusting", "trusted:", "stopTrusting", {}, "list", "", true },
    { "refreshTheDetections", "", "refreshDetections", {}, "header", "refreshDetections", false },
};

TEST_P(ProtectionKeysTest, spaceOnAControlThatGoesLeavesTheFocusBesideIt_andTheNextTwoChangeNothing)
{
    const KeyCase& key = GetParam();
    {
        const TestsOwnReads own;
        for (const char* id : { "q1", "q2", "t1", "t2" }) {
            // Two of each kind, so a neighbour remains when one row goes. The id is part of the
            // content, which gives every file a hash of its own.
            const SecurityFinding finding
                = recordFinding(id, place(QStringLiteral("%1.sh").arg(id), QByteArray("content of ") + id));
            if (QByteArray(id).startsWith('q'))
                ASSERT_TRUE(engine().quarantine(finding.filePath, finding.id, finding.desc).has_value());
            else
                ASSERT_TRUE(engine().trust(finding.filePath, finding.id).has_value());
        }
    }
    recordFinding("p", place("p.sh"));
    auto widget = shown();
    // Shrinks the window from the 1900 pixels of shown(), so that taller content has to scroll and
    // the in-view check means something.
    widget->resize(420, 600);
    widget->activateWindow();
    // Without an active window the application reports no focus widget.
    ASSERT_TRUE(waitUntil([&] { return widget->isActiveWindow(); }));
    auto* scroll = widget->findChild<QScrollArea*>("protectionScroll");

    QWidget* row = QByteArray(key.row).isEmpty() ? widget.get() : firstRow(*widget, key.row);
    ASSERT_NE(row, nullptr);
    const QString rowName = row->objectName();
    for (const QString& step : key.before)
        pressSpace(row->findChild<QWidget*>(step));
    // Found again by name, because the preparing presses may have remade the row.
    row = QByteArray(key.row).isEmpty() ? widget.get() : widget->findChild<QWidget*>(rowName);
    QWidget* control = row->findChild<QWidget*>(key.control);
    ASSERT_NE(control, nullptr);
    // As Tab brings it into view.
    control->setFocus(Qt::TabFocusReason);
    scroll->ensureWidgetVisible(control);
    // Taken after the preparing presses, so the comparison concerns the control's own press.
    const QString before = held();
    pressSpace(control);
    const QString after = held();
    EXPECT_EQ(after != before, key.acts);

    QWidget* focused = nullptr;
    // The focus may settle late, so it is polled. The last widget seen stays in focused, for the
    // failure message and the checks below.
    ASSERT_TRUE(waitUntil([&] {
        focused = QApplication::focusWidget();
        return focused != nullptr && focused->objectName() == key.focusControl;
    })) << "focus on "
        << (focused ? focused->objectName().toStdString() : "nothing");
    const std::string where = key.focusRow;
    if (where == "same") {
        // Compares names instead of pointers, as the action may have replaced the row by a new
        // widget of the same name.
        EXPECT_EQ(rowOf(focused) ? rowOf(focused)->objectName() : QString(), rowName);
    } else if (where == "other") {
        ASSERT_NE(rowOf(focused), nullptr);
        EXPECT_NE(rowOf(focused)->objectName(), rowName);
        EXPECT_TRUE(rowOf(focused)->objectName().startsWith(key.row));
    } else if (where == "list") {
        EXPECT_NE(qobject_cast<ModelRowsView*>(focused), nullptr);
    } else {
        EXPECT_EQ(rowOf(focused), nullptr);
    }
    // In view: the window scrolled to it (to the list's start at least).
    EXPECT_TRUE(waitUntil([&] {
        // Worked out again on each poll, in the viewport's coordinates, so that scrolling still
        // under way can finish.
        const QRect place(focused->mapTo(scroll->viewport(), QPoint()), focused->size());
        return where == "list" ? scroll->viewport()->rect().contains(place.topLeft())
                               : scroll->viewport()->rect().contains(place);
    }));

    // Counts from 2 because the press on the control was the first. Each press goes to whatever
    // has the focus by then, as a user holding to the Space key would find it.
    for (int press = 2; press <= 3; ++press) {
        SCOPED_TRACE(press);
        pressSpace(QApplication::focusWidget());
        EXPECT_EQ(held(), after);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryAction, ProtectionKeysTest, ::testing::ValuesIn(keyCases),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

} // namespace zarvo::test
