/*
 * Puts a visible NetworkPage on top of a scripted back end and gives tests short calls to feed it
 * and read it. Input goes in as script edits or delivered events, passes through the harness's
 * model and the page model, and comes out as named child widgets. The widget readers run the event
 * loop first, because Qt defers part of its showing and deleting.
 */
#pragma once

#include "ModelHarness.h"
#include "Render.h"
#include "TestClock.h"
#include "ZarvoClient/UI/Features/Connection/NetworkPage.h"
#include "ZarvoClient/UI/Shell/ModelNetworkPageModel.h"

#include <QCoreApplication>
#include <QLabel>

#include <memory>

namespace zarvo::test {

// A shown network page on the scripted view-model, its toast on a clock the test advances and the
// settings links it opens recorded.
struct PageFixture
{
    PageFixture()
    {
        NetworkPage::Options options;
        // The page gets the address of a member, and the callback below captures this, so the
        // fixture must stay where it was built.
        options.toastClock = &clock;
        options.openSettings = [this](const QString& url) { openedSettings.append(url); };
        auto* speed = new QLabel(QStringLiteral("speed chart"));
        speed->setObjectName(QStringLiteral("speedStandIn"));
        page = std::make_unique<NetworkPage>(pageModel, speed, options);
        page->resize(440, 760);
        page->show();
    }

    void activate(std::optional<ProfileRecord> profile = profileAt(QStringLiteral("/p/office.ovpn")),
        AccountRecord active = account(QStringLiteral("ann@acme.example"), QStringLiteral("acme.example")),
        Gateways::Listing gateways = {})
    {
        harness.services.edit([&](auto& script) {
            script.payload.activeAccount = active;
            script.payload.accounts = { active };
            script.payload.selectedProfile = profile;
            script.payload.isLibOQSAvailable = true;
            script.gateways = gateways;
        });
        // Comes after the edit, so the payload loaded is the one just written.
        harness.loadStartupPayload();
    }

    // The data is scripted before the connected status goes out, so a read set off by that event
    // already finds it. A failed ASSERT returns only from this helper; the calling test carries
    // on.
    void connectTunnel(const ConnectionData& data)
    {
        harness.services.edit([&](auto& script) { script.connectionData = data; });
        harness.deliver({ AppEvents::vpnStatus { VPNRuntimeStatus::connected } });
        harness.model.session().refreshConnectionData();
        ASSERT_TRUE(waitUntil([&] { return harness.model.session().connectionData() == data; }));
    }

    void notify(qint64 id, Severity severity, const QString& message)
    {
        harness.deliver({ AppEvents::notification { NotificationRecord { id, severity, message, {} } } });
    }

    // The shown widget of that name; replaced ones linger hidden until the event loop deletes them.
    template <typename Widget = QWidget> Widget* shown(const char* name) const
    {
        settle();
        // Visibility is judged relative to the page, so a child still counts when the page itself
        // is hidden.
        for (Widget* widget : page->findChildren<Widget*>(QString::fromLatin1(name)))
            if (widget->isVisibleTo(page.get()))
                return widget;
        return nullptr;
    }

    // A missing or hidden label also gives an empty string, so use shown() where that difference
    // matters.
    QString text(const char* name) const
    {
        const QLabel* label = shown<QLabel>(name);
        return label ? label->text() : QString();
    }

    QStringList texts(const char* name) const
    {
        settle();
        QStringList all;
        for (const QLabel* label : page->findChildren<QLabel*>(QString::fromLatin1(name)))
            if (label->isVisibleTo(page.get()))
                all.append(label->text());
        return all;
    }

    // Children added to a shown widget show on the event loop's next pass, as they would on screen.
    static void settle() { QCoreApplication::processEvents(); }

    QImage render(const QString& name) const
    {
        settle();
        return test::render(*page, name);
    }

    ModelHarness harness;
    ModelNetworkPageModel pageModel { harness.model };
    TestClock clock;
    QStringList openedSettings;
    // Declared last and so destroyed first, while the model and clock it uses are still alive.
    std::unique_ptr<NetworkPage> page;
};

} // namespace zarvo::test
