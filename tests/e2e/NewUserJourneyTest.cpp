// A new user's first run of the real program on a desktop: the account gate, enrolment through the form
// against the management server, the network page, a tunnel to openvpn in network namespaces, and back.
#include "ClientWindow.h"
#include "ManagementServer.h"
#include "TestSupport.h"
#include "TunnelServiceHarness.h"
#include "XvfbDesktop.h"
#include "ZarvoClient/Accounts/Accounts.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoFoundation/Files.h"
#include "ZarvoPlatform/TunnelProviderManager.h"
#include "ZarvoTunnelKit/TunnelCredentials.h"
#include "ZarvoTunnelKit/TunnelServiceProtocol.h"
#include "ZarvoTunnelProcess.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <utility>

namespace zarvo::test {
namespace {

const QString windowTitle = QStringLiteral("Zarvo Client");
const QString email = QStringLiteral("user@example.com");
const QString deviceID = QStringLiteral("device-1");

// The carousel's arrows and the panels it shows beside the button.
constexpr Spot nextPanel { 478, 268 };
constexpr Spot previousPanel { 20, 268 };
const QRect panelArea(50, 60, 400, 400);

// Whether the carousel's arrow at the spot is there: its chevron is the only light thing around it.
bool showsArrow(const QImage& image, Spot arrow)
{
    for (int y = arrow.y - 15; y < arrow.y + 15; ++y)
        for (int x = arrow.x - 15; x < arrow.x + 15; ++x)
            if (qGray(image.pixel(x, y)) > 115)
                return true;
    return false;
}

// Every node of the accessible tree, depth first.
void collect(const QJsonObject& node, QList<QJsonObject>& nodes)
{
    if (node.isEmpty())
        return;
    nodes.append(node);
    for (const QJsonValue& child : node.value(QStringLiteral("children")).toArray())
        collect(child.toObject(), nodes);
}

// The buttons on screen a screen reader could only call "button".
QStringList unnamedButtons(const QJsonObject& tree)
{
    QList<QJsonObject> nodes;
    collect(tree, nodes);
    QStringList unnamed;
    for (const QJsonObject& node : nodes) {
        const QString role = node.value(QStringLiteral("role")).toString();
        if (role.contains(QStringLiteral("button")) && node.value(QStringLiteral("name")).toString().isEmpty())
            unnamed.append(role + QStringLiteral(" at ")
                + QString::fromUtf8(
                    QJsonDocument(node.value(QStringLiteral("extents")).toArray()).toJson(QJsonDocument::Compact)));
    }
    return unnamed;
}

// What a screen-reader user would stumble on in a dump of the window: a control the keyboard can reach that has
// no name, and a focus the screen reader cannot see (the dump finds the focus only among objects on screen).
QStringList accessibilityProblems(const QJsonObject& dump)
{
    QList<QJsonObject> nodes;
    collect(dump.value(QStringLiteral("tree")).toObject(), nodes);
    QStringList problems;
    for (const QJsonObject& node : nodes) {
        const QJsonArray states = node.value(QStringLiteral("states")).toArray();
        if (states.contains(QStringLiteral("focusable")) && node.value(QStringLiteral("name")).toString().isEmpty())
            problems.append(QStringLiteral("unnamed ") + node.value(QStringLiteral("role")).toString()
                + QStringLiteral(" at ")
                + QString::fromUtf8(
                    QJsonDocument(node.value(QStringLiteral("extents")).toArray()).toJson(QJsonDocument::Compact)));
    }
    const QJsonObject focused = dump.value(QStringLiteral("focused")).toObject();
    if (focused.isEmpty() || !focused.value(QStringLiteral("states")).toArray().contains(QStringLiteral("visible")))
        problems.append(QStringLiteral("the focus is on nothing shown"));
    return problems;
}

QStringList names(const QJsonObject& node)
{
    QStringList found;
    for (const QJsonValue& child : node.value(QStringLiteral("children")).toArray())
        found.append(child.toObject().value(QStringLiteral("name")).toString());
    return found;
}

QString fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class NewUserJourney : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZARVO_SKIP_UNLESS_ROOT("runs ZarvoTunnel, openvpn and Xvfb in network namespaces");
        // The program's data root is the one the service grants user 0, as for a user running it as root.
        qputenv("ZARVO_VPN_DATA", QFile::encodeName(processRoot() + QStringLiteral("/service/users/0")));
        TunnelServiceHarness::Options options;
        options.server.username = deviceID;
        options.server.password = QString::fromLatin1(TunnelCredentials::noMFACode);
        auto started = TunnelServiceHarness::start(processRoot(), options);
        ASSERT_TRUE(started) << started.error().toStdString();
        harness = std::move(started->harness);
        service = std::move(started->service);
        ASSERT_EQ(AppPaths::root(), service->dataRootFor(0));
        // The management server's thread, the display and the program all live in the client namespace.
        ASSERT_TRUE(harness->enterClientNamespace());
        management = std::make_unique<ManagementServer>();
        ASSERT_EQ(management->startError(), QString());
        Preferences::setValue(QStringLiteral("zarvo.development.trustedCAFile"), management->caCertificatePath());
        Preferences::setValue(QStringLiteral("management.preregistrationApiKey"), QStringLiteral("k3yForTestsOnly0"));
        Preferences::setAutoConnect(false);
        auto desktopStarted = XvfbDesktop::start();
        ASSERT_TRUE(desktopStarted) << desktopStarted.error().toStdString();
        desktop = std::move(*desktopStarted);
        const auto accessible = desktop->startAccessibility();
        ASSERT_TRUE(accessible) << accessible.error().toStdString();
        screenshots = QStringLiteral(ZARVO_JOURNEY_SCREENSHOTS);
        ASSERT_TRUE(QDir().mkpath(screenshots));
    }

    void TearDown() override
    {
        if (client.state() != QProcess::NotRunning) {
            client.terminate();
            if (!client.waitForFinished(20000))
                client.kill();
            client.waitForFinished();
        }
    }

    // The program as installed, but systemd (absent here) reports the tunnel service's socket unit as the test
    // sets it (enabled, or not found as where the package is missing): a private mount namespace puts a
    // stand-in over systemctl for the program alone.
    void startProgram()
    {
        const QString systemctl = processRoot() + QStringLiteral("/systemctl");
        ASSERT_NO_FATAL_FAILURE(setServiceUnit("enabled"));
        ASSERT_TRUE(Files::writeBytes(("#!/bin/sh\ncat '" + serviceUnitState() + "'\n").toUtf8(), systemctl,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment environment = desktop->environment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("ZARVO_TUNNEL_SOCKET"), service->socketPath());
        client.setProcessEnvironment(environment);
        client.setProcessChannelMode(QProcess::ForwardedChannels);
        client.start(QStringLiteral("unshare"),
            { QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                QStringLiteral("mount --bind \"$0\" /usr/bin/systemctl && exec \"$1\""), systemctl,
                binDirectory() + QStringLiteral("/ZarvoClient") });
        ASSERT_TRUE(client.waitForStarted()) << client.errorString().toStdString();
        ASSERT_TRUE(waitUntil(
            [&] {
                window = desktop->findWindow(windowTitle);
                return window != 0 && desktop->isActive(window);
            },
            60s))
            << diagnostics();
    }

    void click(Spot spot)
    {
        const auto clicked = desktop->click(window, spot.x, spot.y);
        ASSERT_TRUE(clicked) << clicked.error().toStdString();
    }

    QString serviceUnitState() const { return processRoot() + QStringLiteral("/socket-unit-state"); }

    void setServiceUnit(const char* state)
    {
        ASSERT_TRUE(Files::writeBytes(QByteArray(state) + '\n', serviceUnitState()));
    }

    void press(const QString& keys)
    {
        const auto pressed = desktop->key(keys);
        ASSERT_TRUE(pressed) << pressed.error().toStdString();
    }

    void typeText(const QString& text)
    {
        const auto typed = desktop->type(text);
        ASSERT_TRUE(typed) << typed.error().toStdString();
    }

    QJsonObject accessibleTree() const
    {
        const auto tree = desktop->accessibleTree(windowTitle);
        return tree ? *tree : QJsonObject();
    }

    // The name a screen reader says for the control with the keyboard's focus.
    QString focusedName() const
    {
        return accessibleTree().value(QStringLiteral("focused")).toObject().value(QStringLiteral("name")).toString();
    }

    // Waits until the focus is on the control of that name; the names it passed on the way, for a failure.
    ::testing::AssertionResult focusReaches(const QString& name)
    {
        QStringList seen;
        if (waitUntil([&] {
                const QString focused = focusedName();
                if (seen.isEmpty() || seen.last() != focused)
                    seen.append(focused);
                return focused == name;
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "focus never reached " << name.toStdString()
                                             << "; it was on: " << seen.join(QStringLiteral(" | ")).toStdString();
    }

    // The window passes the accessibility sweep once it has settled; what it stumbled on last otherwise.
    ::testing::AssertionResult readableBy(const QString& where, const QString& title = windowTitle)
    {
        QStringList problems;
        if (waitUntil([&] {
                const auto tree = desktop->accessibleTree(title);
                problems = tree && tree->value(QStringLiteral("tree")).isObject()
                    ? accessibilityProblems(*tree)
                    : QStringList { QStringLiteral("no window") };
                return problems.isEmpty();
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << where.toStdString() << ": " << problems.join(QStringLiteral("; ")).toStdString();
    }

    // Whether the window shows an object of that role and name.
    bool showsNamed(const QString& role, const QString& name) const
    {
        QList<QJsonObject> shown;
        collect(accessibleTree().value(QStringLiteral("tree")).toObject(), shown);
        return std::ranges::any_of(shown, [&](const QJsonObject& node) {
            return node.value(QStringLiteral("role")).toString() == role
                && node.value(QStringLiteral("name")).toString() == name;
        });
    }

    // Goes to a page through the bottom navigation, by keyboard, and sweeps it once `landmark` (a label) shows.
    ::testing::AssertionResult visit(const QString& page, const QString& landmark)
    {
        if (auto reached = tabTo(page); !reached)
            return reached;
        if (!desktop->key(QStringLiteral("space")))
            return ::testing::AssertionFailure() << "space did not reach " << page.toStdString();
        if (!waitUntil([&] { return showsNamed(QStringLiteral("label"), landmark); }))
            return ::testing::AssertionFailure() << page.toStdString() << " never showed " << landmark.toStdString();
        capture(QStringLiteral("sweep-") + page);
        return readableBy(page);
    }

    // Tabs forward until the control of that name has the focus, at most once round the window.
    ::testing::AssertionResult tabTo(const QString& name)
    {
        QList<QJsonObject> nodes;
        collect(accessibleTree().value(QStringLiteral("tree")).toObject(), nodes);
        QStringList seen;
        for (qsizetype step = 0; step <= nodes.size(); ++step) {
            const QString focused = focusedName();
            seen.append(focused);
            if (focused == name)
                return ::testing::AssertionSuccess();
            if (!desktop->key(QStringLiteral("Tab")))
                break;
        }
        return ::testing::AssertionFailure() << "Tab never reached " << name.toStdString()
                                             << "; it went: " << seen.join(QStringLiteral(" | ")).toStdString();
    }

    // Where the window lies on the screen, as the X server has it (without the window manager's frame).
    QRect placeOnScreen(qulonglong id) const
    {
        const auto info = desktop->run(QStringLiteral("xwininfo"), { QStringLiteral("-id"), QString::number(id) });
        if (!info)
            return {};
        int values[4] = {};
        const char* keys[4] = { "Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:" };
        for (const QByteArray& line : info->split('\n')) {
            for (int index = 0; index < 4; ++index) {
                if (line.trimmed().startsWith(keys[index]))
                    values[index] = line.trimmed().mid(int(qstrlen(keys[index]))).trimmed().toInt();
            }
        }
        return QRect(values[0], values[1], values[2], values[3]);
    }

    // The window once it shows what the condition asks for; a null image when it never does.
    QImage captureWhen(const QString& step, const std::function<bool(const QImage&)>& condition)
    {
        QImage image;
        if (!waitUntil([&] {
                image = capture(step);
                return !image.isNull() && condition(image);
            }))
            return {};
        return image;
    }

    QImage capture(const QString& step)
    {
        const QImage image = desktop->capture(window, screenshots + QLatin1Char('/') + step + QStringLiteral(".png"));
        EXPECT_FALSE(image.isNull()) << step.toStdString();
        return image;
    }

    void backToTheMainPanel()
    {
        for (int panel = 0; panel < 3; ++panel) {
            ASSERT_NO_FATAL_FAILURE(click(previousPanel));
        }
        ASSERT_FALSE(captureWhen(QStringLiteral("main-panel"), [](const QImage& image) {
            return !showsArrow(image, previousPanel);
        }).isNull());
    }

    NEVPNStatus serviceStatus() const
    {
        return TunnelProviderManager(service->socketPath()).status().value_or(NEVPNStatus::invalid);
    }

    std::string diagnostics() const
    {
        return ("client log:\n" + fileText(AppPaths::clientLogFile()).right(3000) + "\nerror log:\n"
            + fileText(AppPaths::errorLogFile()).right(3000) + "\nservice:\n"
            + fileText(service->logPath()).right(3000))
            .toStdString();
    }

    std::unique_ptr<NetnsTunnelHarness> harness;
    std::unique_ptr<ZarvoTunnelProcess> service;
    std::unique_ptr<ManagementServer> management;
    std::unique_ptr<XvfbDesktop> desktop;
    QString screenshots;
    QProcess client;
    qulonglong window = 0;
};

TEST_F(NewUserJourney, enrolsThroughTheForm_connectsWithThePowerButton_andDisconnects)
{
    ASSERT_NO_FATAL_FAILURE(startProgram());
    capture(QStringLiteral("1-account-gate"));
    EXPECT_FALSE(Accounts::active().has_value());

    // With the keyboard alone: the window opens with the caret in the form's first field, each field is named
    // by its label for a screen reader, Tab walks them and Return registers.
    ASSERT_TRUE(focusReaches(QStringLiteral("Work email"))) << diagnostics();
    QList<QJsonObject> nodes;
    collect(accessibleTree().value(QStringLiteral("tree")).toObject(), nodes);
    QStringList fieldNames;
    for (const QJsonObject& node : nodes)
        if (node.value(QStringLiteral("states")).toArray().contains(QStringLiteral("editable")))
            fieldNames.append(node.value(QStringLiteral("name")).toString());
    EXPECT_EQ(fieldNames,
        (QStringList { QStringLiteral("Work email"), QStringLiteral("Company"), QStringLiteral("Enrollment token") }));
    ASSERT_NO_FATAL_FAILURE(typeText(email));
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Tab")));
    ASSERT_TRUE(focusReaches(QStringLiteral("Company")));
    ASSERT_NO_FATAL_FAILURE(typeText(management->companyName()));
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Tab")));
    ASSERT_TRUE(focusReaches(QStringLiteral("Enrollment token")));
    ASSERT_NO_FATAL_FAILURE(typeText(QStringLiteral("token-1")));
    const QImage filled = capture(QStringLiteral("2-form-filled"));
    EXPECT_TRUE(readableBy(QStringLiteral("the enrolment form")));

    // Refused first: the reason is an alert a screen reader reads out, and the focus moves onto it.
    management->setEnrollmentReply({ 403, R"({"detail":{"error":"Unknown enrollment token"}})" });
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Return")));
    QJsonObject refusal;
    ASSERT_TRUE(waitUntil([&] {
        const QJsonObject focused = accessibleTree().value(QStringLiteral("focused")).toObject();
        if (focused.value(QStringLiteral("role")).toString() != QStringLiteral("alert"))
            return false;
        refusal = focused;
        return true;
    })) << diagnostics();
    EXPECT_TRUE(refusal.value(QStringLiteral("name")).toString().contains(QStringLiteral("Unknown enrollment token")));
    capture(QStringLiteral("2b-refused"));
    EXPECT_TRUE(readableBy(QStringLiteral("the refused enrolment")));
    // The next Tab leads from the reason to the button it explains; Return presses it.
    management->setEnrollmentReply({});
    ASSERT_TRUE(tabTo(QStringLiteral("Register")));
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([] {
        const auto account = Accounts::active();
        return account && account->deviceID == deviceID;
    })) << diagnostics();
    ASSERT_EQ(management->requests().size(), 2);
    EXPECT_EQ(management->requests().last().jsonBody().value(QStringLiteral("email")).toString(), email);
    // The focus rests on "Enter", not on the uninstall at the page's foot; every button there has a name.
    ASSERT_TRUE(focusReaches(QStringLiteral("Enter"))) << diagnostics();
    // The account is stored before the gate turns to its list: the capture counts once "Enter" is painted
    // where the form's header was.
    QImage enrolled;
    ASSERT_TRUE(waitUntil([&] {
        enrolled = capture(QStringLiteral("3-enrolled"));
        return !enrolled.isNull()
            && enrolled.pixel(enterButton.x, enterButton.y) != filled.pixel(enterButton.x, enterButton.y);
    })) << diagnostics();
    EXPECT_EQ(unnamedButtons(accessibleTree().value(QStringLiteral("tree")).toObject()), QStringList());

    // The server hands the new device its profile over the management channel.
    ASSERT_TRUE(waitUntil([&] { return management->connectionCount() >= 1; })) << diagnostics();
    const QByteArray profile = harness->clientProfile();
    management->sendText(management->connectionCount() - 1,
        QJsonDocument(QJsonObject { { QStringLiteral("type"), QStringLiteral("new_cert") },
                          { QStringLiteral("ovpn"), QString::fromUtf8(profile) } })
            .toJson(QJsonDocument::Compact));
    const QString profilePath = Accounts::ovpnURL(*Accounts::active());
    ASSERT_TRUE(waitUntil([&] { return fileText(profilePath).toUtf8() == profile; })) << diagnostics();

    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("space")));
    // The gate's header goes with it.
    // A capture can catch the page half painted: it counts once the glyph is there.
    QImage disconnected;
    ASSERT_TRUE(waitUntil([&] {
        disconnected = capture(QStringLiteral("4-network-page"));
        return !disconnected.isNull()
            && disconnected.pixel(enterButton.x, enterButton.y) != enrolled.pixel(enterButton.x, enterButton.y)
            && shows(disconnected, glyphArea, disconnectedGlyph);
    })) << diagnostics();
    EXPECT_TRUE(isStopped(serviceStatus()));
    EXPECT_FALSE(shows(disconnected, glyphArea, connectedGlyph));

    // The log panel, last in the carousel, has nothing to show yet.
    for (int panel = 0; panel < 3; ++panel) {
        ASSERT_NO_FATAL_FAILURE(click(nextPanel));
    }
    const QImage emptyLog
        = captureWhen(QStringLiteral("5-log-empty"), [](const QImage& image) { return !showsArrow(image, nextPanel); });
    ASSERT_FALSE(emptyLog.isNull());
    ASSERT_NO_FATAL_FAILURE(backToTheMainPanel());

    // The bottom navigation is a named group of named buttons a screen reader can reach; no button on the page
    // is nameless.
    const QJsonObject shell = accessibleTree().value(QStringLiteral("tree")).toObject();
    EXPECT_EQ(unnamedButtons(shell), QStringList());
    QList<QJsonObject> shellNodes;
    collect(shell, shellNodes);
    const auto navigation = std::ranges::find_if(shellNodes,
        [](const QJsonObject& node) { return node.value(QStringLiteral("name")) == QStringLiteral("Pages"); });
    ASSERT_NE(navigation, shellNodes.end());
    EXPECT_EQ(names(*navigation),
        (QStringList { QStringLiteral("Profile"), QStringLiteral("Settings"), QStringLiteral("Network"),
            QStringLiteral("Widgets"), QStringLiteral("Files") }));
    for (const QJsonValue& item : navigation->value(QStringLiteral("children")).toArray()) {
        SCOPED_TRACE(item.toObject().value(QStringLiteral("name")).toString().toStdString());
        EXPECT_TRUE(item.toObject().value(QStringLiteral("states")).toArray().contains(QStringLiteral("focusable")));
    }

    // Every page, and the notifications under the settings, passes the sweep; Escape leads back from there.
    EXPECT_TRUE(visit(QStringLiteral("Files"), QStringLiteral("Share")));
    EXPECT_TRUE(visit(QStringLiteral("Widgets"), QStringLiteral("Widgets")));
    // The Widgets page's buttons, on the screen.
    QList<QRect> rowButtons;
    {
        QList<QJsonObject> shown;
        collect(accessibleTree().value(QStringLiteral("tree")).toObject(), shown);
        const QRect main = placeOnScreen(window);
        for (const QJsonObject& node : shown) {
            const QJsonArray extents = node.value(QStringLiteral("extents")).toArray();
            if (node.value(QStringLiteral("role")).toString().contains(QStringLiteral("button")) && extents.size() == 4
                && extents[1].toInt() + extents[3].toInt() < main.height() - 100)
                rowButtons.append(QRect(main.x() + extents[0].toInt(), main.y() + extents[1].toInt(),
                    extents[2].toInt(), extents[3].toInt()));
        }
        ASSERT_FALSE(rowButtons.isEmpty());
    }
    // A widget window, opened from the Widgets page, passes it too: a frame to a screen reader, wholly on the
    // screen, over none of the page's buttons. Closed again, the main window has the keys.
    ASSERT_TRUE(tabTo(QStringLiteral("Add Secure notes")));
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("space")));
    EXPECT_TRUE(readableBy(QStringLiteral("the secure notes window"), QStringLiteral("Secure notes")));
    {
        const auto notes = desktop->accessibleTree(QStringLiteral("Secure notes"));
        ASSERT_TRUE(notes);
        EXPECT_EQ(notes->value(QStringLiteral("tree")).toObject().value(QStringLiteral("role")).toString(), "frame");
        const QRect placed = placeOnScreen(desktop->findWindow(QStringLiteral("Secure notes")));
        EXPECT_TRUE(QRect(0, 0, 1280, 900).contains(placed))
            << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
        for (const QRect& button : rowButtons)
            EXPECT_FALSE(placed.intersects(button)) << "over the button at " << button.x() << "," << button.y();
    }
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("alt+F4")));
    ASSERT_TRUE(readableBy(QStringLiteral("the main window after the widget window")));
    EXPECT_TRUE(visit(QStringLiteral("Settings"), QStringLiteral("Settings")));
    ASSERT_TRUE(tabTo(QStringLiteral("Open notifications")));
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("space")));
    ASSERT_TRUE(waitUntil([&] { return showsNamed(QStringLiteral("push button"), QStringLiteral("Clear all")); }));
    EXPECT_TRUE(readableBy(QStringLiteral("the notifications")));
    capture(QStringLiteral("sweep-notifications"));
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("Escape")));
    ASSERT_TRUE(waitUntil(
        [&] {
            QList<QJsonObject> shown;
            collect(accessibleTree().value(QStringLiteral("tree")).toObject(), shown);
            // The settings' bell is back and the notifications' "Clear all" gone.
            return std::ranges::any_of(shown, [](const QJsonObject& node) {
                return node.value(QStringLiteral("name")).toString() == QStringLiteral("Open notifications")
                    && node.value(QStringLiteral("role")).toString().contains(QStringLiteral("button"));
            }) && std::ranges::none_of(shown, [](const QJsonObject& node) {
                return node.value(QStringLiteral("name")).toString() == QStringLiteral("Clear all");
            });
        },
        15s));
    // Back on the settings, the focus is where it left them, not nowhere.
    EXPECT_TRUE(focusReaches(QStringLiteral("Open notifications")));
    // The profile page is the account list, left through "Enter".
    EXPECT_TRUE(visit(QStringLiteral("Profile"), QStringLiteral("Quantum-safe VPN")));
    ASSERT_TRUE(tabTo(QStringLiteral("Enter")));
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("space")));
    ASSERT_TRUE(focusReaches(QStringLiteral("Toggle VPN connection"))) << diagnostics();
    EXPECT_TRUE(readableBy(QStringLiteral("Network")));

    // Tab to the power button, Space to connect: without the tunnel service the reason and the next step show
    // in the window's first screen, above the navigation, scrolled there as the reason comes.
    ASSERT_TRUE(tabTo(QStringLiteral("Toggle VPN connection")));
    ASSERT_NO_FATAL_FAILURE(setServiceUnit("not-found"));
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("space")));
    const QJsonArray pages = navigation->value(QStringLiteral("extents")).toArray();
    ASSERT_EQ(pages.size(), 4);
    QJsonObject reason;
    const auto endsAboveTheNavigation = [&] {
        const QJsonArray place = reason.value(QStringLiteral("extents")).toArray();
        return place.size() == 4 && place[1].toInt() >= 0 && place[1].toInt() + place[3].toInt() <= pages[1].toInt();
    };
    ASSERT_TRUE(waitUntil([&] {
        QList<QJsonObject> shown;
        collect(accessibleTree().value(QStringLiteral("tree")).toObject(), shown);
        const auto found = std::ranges::find_if(shown, [](const QJsonObject& node) {
            return node.value(QStringLiteral("name")).toString().contains(QStringLiteral("zarvo-client package"));
        });
        if (found != shown.end())
            reason = *found;
        return found != shown.end() && endsAboveTheNavigation();
    })) << "the reason "
        << (reason.isEmpty() ? "never showed" : "stayed below the navigation") << " at "
        << QJsonDocument(reason.value(QStringLiteral("extents")).toArray()).toJson(QJsonDocument::Compact).toStdString()
        << ", the navigation at " << QJsonDocument(pages).toJson(QJsonDocument::Compact).toStdString() << ", "
        << capture(QStringLiteral("5b-no-tunnel-service")).isNull() << diagnostics();
    capture(QStringLiteral("5b-no-tunnel-service"));
    EXPECT_TRUE(reason.value(QStringLiteral("states")).toArray().contains(QStringLiteral("visible")));
    EXPECT_TRUE(isStopped(serviceStatus()));

    // Installed again, the same key connects.
    ASSERT_NO_FATAL_FAILURE(setServiceUnit("enabled"));
    ASSERT_TRUE(focusReaches(QStringLiteral("Toggle VPN connection")));
    ASSERT_NO_FATAL_FAILURE(press(QStringLiteral("space")));
    ASSERT_TRUE(waitUntil([&] { return serviceStatus() == NEVPNStatus::connected; }, 60s)) << diagnostics();
    ASSERT_TRUE(waitUntil([&] { return shows(capture(QStringLiteral("6-connected")), glyphArea, connectedGlyph); }));

    // Traffic through the tunnel reaches the chart.
    ASSERT_NO_FATAL_FAILURE(click(nextPanel));
    const QImage chartBefore
        = captureWhen(QStringLiteral("7-chart"), [](const QImage& image) { return showsArrow(image, previousPanel); });
    ASSERT_FALSE(chartBefore.isNull());
    const auto pinged = harness->runInClient(QStringLiteral("ping"),
        { QStringLiteral("-c"), QStringLiteral("10"), QStringLiteral("-i"), QStringLiteral("0.2"),
            QStringLiteral("198.19.0.1") });
    ASSERT_TRUE(pinged) << pinged.error().toStdString();
    ASSERT_TRUE(waitUntil(
        [&] { return capture(QStringLiteral("8-chart-moved")).copy(panelArea) != chartBefore.copy(panelArea); }));

    // The tunnel's log lines reach the log panel.
    ASSERT_NO_FATAL_FAILURE(click(nextPanel));
    ASSERT_NO_FATAL_FAILURE(click(nextPanel));
    EXPECT_FALSE(captureWhen(QStringLiteral("9-log"), [&](const QImage& image) {
        return !showsArrow(image, nextPanel) && image.copy(panelArea) != emptyLog.copy(panelArea);
    }).isNull());

    ASSERT_NO_FATAL_FAILURE(backToTheMainPanel());
    ASSERT_NO_FATAL_FAILURE(click(powerButton));
    ASSERT_TRUE(waitUntil([&] { return isStopped(serviceStatus()); }, 60s)) << diagnostics();
    ASSERT_TRUE(waitUntil([&] {
        const QImage image = capture(QStringLiteral("10-disconnected"));
        return shows(image, glyphArea, disconnectedGlyph) && !shows(image, glyphArea, connectedGlyph);
    }));
}

} // namespace
} // namespace zarvo::test
