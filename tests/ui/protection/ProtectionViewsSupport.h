#pragma once

#include "ProtectionEngineFixture.h"
#include "Render.h"
#include "ZarvoClient/Core/EventBus.h"
#include "ZarvoClient/Security/Protection/PCScan.h"
#include "ZarvoClient/UI/Features/Protection/ProtectionViewModel.h"
#include "ZarvoClient/UI/Model/EngineProtectionServices.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <memory>

namespace zarvo::test {

// The protection views on the real engine, starting from an empty history, quarantine and trust list.
class ProtectionViewsTest : public ProtectionEngineTest
{
protected:
    void SetUp() override
    {
        ProtectionEngineTest::SetUp();
        const TestsOwnReads own;
        engine().clearHistory();
        for (const QString& name : QStringList { "edr_trust.json", "edr_settings.json" })
            QFile::remove(edrFile(name));
        QFile::remove(EndpointSecurity::quarantineDirectory() + QStringLiteral("/quarantine_meta.json"));
    }

    SecurityFinding recordFinding(const QString& id, const QString& path = {}, std::optional<std::int32_t> pid = {},
        std::optional<bool> suspended = {})
    {
        SecurityFinding finding;
        finding.id = id;
        finding.engine = QStringLiteral("test-markers");
        finding.rule = QStringLiteral("EICAR_Test");
        finding.severity = QStringLiteral("high");
        finding.desc = QStringLiteral("Test marker <b>not bold</b>");
        finding.filePath = path;
        finding.fileName = path.isEmpty() ? QStringLiteral("process ") + id : path.section(u'/', -1);
        finding.ts = QStringLiteral("2026-12-14T10:00:00Z");
        finding.action = QStringLiteral("pending");
        finding.pid = pid;
        finding.suspended = suspended;
        const TestsOwnReads own;
        engine().record(finding, false);
        return finding;
    }

    // What the engine holds, as the test reads it.
    auto quarantinedNow()
    {
        const TestsOwnReads own;
        return engine().quarantined();
    }
    auto trustedNow()
    {
        const TestsOwnReads own;
        return engine().trusted();
    }
};

// A temporary folder for the files the test hands the engine; making and removing it is the test's own file work.
class OwnTemporaryDir final
{
public:
    OwnTemporaryDir()
        : m_folder(made())
    {
    }
    ~OwnTemporaryDir()
    {
        const TestsOwnReads own;
        m_folder.reset();
    }
    OwnTemporaryDir(const OwnTemporaryDir&) = delete;
    OwnTemporaryDir& operator=(const OwnTemporaryDir&) = delete;

    bool isValid() const { return m_folder->isValid(); }
    QString path() const { return m_folder->path(); }

private:
    static std::unique_ptr<QTemporaryDir> made()
    {
        const TestsOwnReads own;
        return std::make_unique<QTemporaryDir>();
    }

    std::unique_ptr<QTemporaryDir> m_folder;
};

// The view-model over an engine and a scanner, with the events the application model passes on.
class BoundProtection
{
public:
    BoundProtection(EndpointSecurity& engine, PCScan& scan, const CompanyPolicy& policy, const YaraEngine& yara)
        : services(engine, scan, policy, yara)
        , model(services)
        , events(EventBus::shared().subscribe([this](const AppEvent& event) { model.apply(event); }))
    {
    }

    EngineProtectionServices services;
    ProtectionViewModel model;
    EventBus::Subscription events;
};

// The visible labels' texts; rebuilt views settle first.
inline QStringList visibleTexts(const QWidget& widget)
{
    QCoreApplication::sendPostedEvents();
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&widget))
            texts << label->text();
    }
    return texts;
}

template <typename T = QAbstractButton> T* child(const QWidget& parent, const QString& name)
{
    return parent.findChild<T*>(name);
}

// A control inside a named row.
template <typename T = QAbstractButton> T* inRow(const QWidget& widget, const QString& row, const QString& name)
{
    const QWidget* item = widget.findChild<QWidget*>(row);
    return item ? item->findChild<T*>(name) : nullptr;
}

// Waits for the model's work off the GUI thread and shows what it brought. An action's answer queues the
// refresh that follows it, so the queue is drained once for each.
inline void settle(ProtectionViewModel& model)
{
    for (int step = 0; step < 3; ++step) {
        model.waitForWork();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}

inline QImage renderNow(QWidget& widget, const QString& name)
{
    QCoreApplication::sendPostedEvents();
    return render(widget, name);
}

} // namespace zarvo::test
