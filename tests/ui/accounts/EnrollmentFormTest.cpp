#include "GuiThreadReads.h"
#include "ManagementServer.h"
#include "Render.h"
#include "TestSupport.h"

#include "ZarvoClient/Backend/Backend.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/UI/Components/AppTheme.h"
#include "ZarvoClient/UI/Features/Accounts/AccountGateView.h"
#include "ZarvoClient/UI/Features/Accounts/AccountRow.h"
#include "ZarvoClient/UI/Features/Accounts/EnrollmentForm.h"
#include "ZarvoClient/UI/Model/AppModel.h"
#include "ZarvoClient/UI/Model/BackendAppServices.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace zarvo {
namespace {

// A new user enrols through the form against the management-server fixture, on the real back end.
class EnrollmentFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The keyboard moves as in the client, whose theme keeps scroll areas out of the Tab order.
        AppTheme::apply();
        ASSERT_EQ(m_server.startError(), QString());
        {
            // The preferences the test arranges, and the back end it runs on, which starts on the GUI thread as
            // no view does.
            const test::TestsOwnReads own;
            Preferences::setValue(QStringLiteral("zarvo.development.trustedCAFile"), m_server.caCertificatePath());
            Preferences::setValue(
                QStringLiteral("management.preregistrationApiKey"), QStringLiteral("k3yForTestsOnly0"));
            Preferences::setAutoConnect(false);
            AppPaths::bootstrap();
            m_backend.start();
        }
        m_model.emplace(m_services);
        bool loaded = false;
        m_model->loadStartupPayload([&loaded] { loaded = true; });
        ASSERT_TRUE(test::waitUntil([&loaded] { return loaded; }));
        ASSERT_TRUE(m_model->connection().libOQSAvailable()) << m_model->connection().libOQSDiagnostics().toStdString();
        // A stand-in for the uninstall control at the page's foot: the keyboard must not fall onto it.
        AccountGateView::Parts parts;
        parts.uninstallControl = new QPushButton(QStringLiteral("Uninstall Zarvo…"));
        parts.uninstallControl->setObjectName(QStringLiteral("uninstallStandIn"));
        m_gate = std::make_unique<AccountGateView>(m_model->accounts(), parts);
        m_gate->resize(500, 600);
        m_gate->show();
        m_gate->activateWindow();
        ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == m_gate.get(); }));
    }

    void TearDown() override
    {
        m_gate.reset();
        m_backend.shutdown();
        m_model.reset();
        m_backend.stop();
    }

    template <typename T> T* child(const char* name) { return m_gate->findChild<T*>(QString::fromLatin1(name)); }

    void fill(const QString& email, const QString& company, const QString& token)
    {
        child<QLineEdit>("emailField")->setText(email);
        child<QLineEdit>("companyField")->setText(company);
        child<QLineEdit>("tokenField")->setText(token);
    }

    test::ManagementServer m_server;
    Backend m_backend;
    BackendAppServices m_services { m_backend };
    std::optional<AppModel> m_model;
    std::unique_ptr<AccountGateView> m_gate;
};

TEST_F(EnrollmentFormTest, registeringReachesAnActiveAccountInTheList)
{
    ASSERT_FALSE(m_gate->showsList());
    fill(QStringLiteral(" user@example.com "), m_server.companyName(), QStringLiteral(" token-1\t"));
    QPushButton* submit = child<QPushButton>("registerButton");
    ASSERT_TRUE(submit->isEnabled());
    submit->click();
    // No second request while the first runs.
    EXPECT_TRUE(m_gate->form()->isSubmitting());
    EXPECT_FALSE(submit->isEnabled());
    // Busy, it keeps its name for a screen reader and says it works.
    EXPECT_EQ(submit->accessibleName(), QStringLiteral("Register"));
    EXPECT_EQ(submit->accessibleDescription(), QStringLiteral("Registering…"));

    ASSERT_TRUE(test::waitUntil([&] { return m_gate->showsList(); }));
    ASSERT_TRUE(m_model->accounts().activeAccount().has_value());
    EXPECT_EQ(m_model->accounts().activeAccount()->deviceID, QStringLiteral("device-1"));
    EXPECT_EQ(m_model->accounts().activeAccount()->email, QStringLiteral("user@example.com"));
    const QList<AccountRow*> rows = m_gate->findChildren<AccountRow*>();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows.first()->isActive());
    EXPECT_TRUE(child<QPushButton>("enterButton")->isVisibleTo(m_gate.get()));

    // The blanks around the token never reach the server.
    const QList<test::HttpRequestRecord> requests = m_server.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(
        requests.first().jsonBody().value(QStringLiteral("enrollment_token")).toString(), QStringLiteral("token-1"));
    EXPECT_EQ(
        requests.first().jsonBody().value(QStringLiteral("email")).toString(), QStringLiteral("user@example.com"));

    // Reopened, the form keeps the e-mail and company and has an empty token.
    child<QPushButton>("addAccountButton")->click();
    EXPECT_EQ(child<QLineEdit>("emailField")->text(), QStringLiteral(" user@example.com "));
    EXPECT_EQ(child<QLineEdit>("companyField")->text(), m_server.companyName());
    EXPECT_TRUE(child<QLineEdit>("tokenField")->text().isEmpty());
    EXPECT_FALSE(m_gate->form()->error().has_value());
}

TEST_F(EnrollmentFormTest, theKeyboardAloneEnrols_andTheFocusThenRestsOnEnter)
{
    // Each field is named by its label for a screen reader, not by its placeholder.
    const struct
    {
        const char* field;
        QString name;
        QString typed;
    } fields[] = {
        { "emailField", QStringLiteral("Work email"), QStringLiteral("user@example.com") },
        { "companyField", QStringLiteral("Company"), m_server.companyName() },
        { "tokenField", QStringLiteral("Enrollment token"), QStringLiteral("token-1") },
    };
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == child<QLineEdit>("emailField"); }));
    for (const auto& f : fields) {
        SCOPED_TRACE(f.field);
        auto* field = child<QLineEdit>(f.field);
        EXPECT_EQ(field->accessibleName(), f.name);
        auto* label = m_gate->findChild<QLabel*>(QString::fromLatin1(f.field) + QStringLiteral("Label"));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->buddy(), field);
        ASSERT_EQ(QApplication::focusWidget(), field);
        QTest::keyClicks(field, f.typed);
        // Return before the last field moves on to the next empty one; Tab does too.
        QTest::keyClick(QApplication::focusWidget(), f.field == fields[2].field ? Qt::Key_Return : Qt::Key_Tab);
    }

    ASSERT_TRUE(test::waitUntil([&] { return m_gate->showsList(); }));
    EXPECT_EQ(m_model->accounts().activeAccount()->email, QStringLiteral("user@example.com"));
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == child<QPushButton>("enterButton"); }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "no focus");
}

TEST_F(EnrollmentFormTest, returnInAnIncompleteFormMovesToTheFirstEmptyField)
{
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == child<QLineEdit>("emailField"); }));
    QTest::keyClicks(child<QLineEdit>("emailField"), QStringLiteral("user@example.com"));
    QTest::keyClick(child<QLineEdit>("emailField"), Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), child<QLineEdit>("companyField"));
    EXPECT_TRUE(m_server.requests().isEmpty());
}

TEST_F(EnrollmentFormTest, aRefusedTokenShowsTheServersReasonAndKeepsTheFields)
{
    m_server.setEnrollmentReply({ 403, R"({"detail":{"error":"Unknown enrollment token"}})" });
    fill(QStringLiteral("user@example.com"), m_server.companyName(), QStringLiteral("wrong"));
    child<QPushButton>("registerButton")->click();

    // The banner shows on the event loop's turn after the answer.
    ASSERT_TRUE(test::waitUntil([&] {
        auto* banner = child<QWidget>("errorBanner");
        return banner != nullptr && banner->isVisibleTo(m_gate.get());
    }));
    EXPECT_FALSE(m_gate->form()->isSubmitting());
    auto* banner = child<QWidget>("errorBanner");
    EXPECT_EQ(banner->findChild<QLabel*>("bannerText")->text(),
        QStringLiteral("Enrollment was refused: Unknown enrollment token. Check the enrollment token and the company "
                       "name with your administrator, then try again."));
    EXPECT_FALSE(m_model->accounts().activeAccount().has_value());
    EXPECT_FALSE(m_gate->showsList());
    EXPECT_EQ(child<QLineEdit>("tokenField")->text(), QStringLiteral("wrong"));
    EXPECT_TRUE(child<QPushButton>("registerButton")->isEnabled());

    // The focus moves to the reason, which sits between the token and the buttons in the Tab order.
    auto* reason = banner->findChild<QLabel*>("bannerText");
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() == reason; }));
    const QRect area(reason->mapTo(m_gate.get(), QPoint()), reason->size());
    const QImage focused = m_gate->grab(area).toImage();
    QTest::keyClick(reason, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), child<QPushButton>("registerButton"));

    // The ring lies round the reason's words, never through them.
    const QImage unfocused = m_gate->grab(area).toImage();
    const QColor ground = test::pixel(unfocused, 0, 0);
    QRect words;
    for (int y = 0; y < unfocused.height(); ++y)
        for (int x = 0; x < unfocused.width(); ++x)
            if (test::contrast(test::pixel(unfocused, x, y), ground) >= 2.0)
                words |= QRect(x, y, 1, 1);
    int ring = 0;
    int ringOnWords = 0;
    for (int y = 0; y < unfocused.height(); ++y) {
        for (int x = 0; x < unfocused.width(); ++x) {
            if (test::contrast(test::pixel(focused, x, y), test::pixel(unfocused, x, y)) < 1.5)
                continue;
            ++ring;
            ringOnWords += words.contains(x, y) ? 1 : 0;
        }
    }
    ASSERT_FALSE(words.isEmpty());
    EXPECT_GE(ring, 2 * (area.width() + area.height()));
    EXPECT_EQ(ringOnWords, 0) << "words " << words.x() << "," << words.y() << " " << words.width() << "x"
                              << words.height() << " in " << area.width() << "x" << area.height();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), child<QLineEdit>("tokenField"));
}

// At 1280 × 800 and 200 % scale (a window of 640 × 400 points) the refused token's reason, which takes the focus, is
// scrolled wholly into sight above the page's foot, and every field's edge stands at 3:1 or more against the painted
// page beside it, measured on the grabbed pixels at the scale the program runs at (1 and 2: see CMakeLists.txt).
TEST_F(EnrollmentFormTest, atTheSmallestScreenTheFocusedErrorIsInSightAndTheFieldEdgesStandOut)
{
    m_gate->resize(640, 400);
    auto* scroll = child<QScrollArea>("formScroll");
    ASSERT_NE(scroll, nullptr);
    const qreal scale = m_gate->devicePixelRatioF();
    for (const char* name : { "emailField", "companyField", "tokenField" }) {
        SCOPED_TRACE(name);
        auto* field = child<QLineEdit>(name);
        scroll->ensureWidgetVisible(field, 0, 12);
        m_gate->setFocus();
        const QImage shown = m_gate->grab().toImage();
        const QRect edge(field->mapTo(m_gate.get(), QPoint()), field->size());
        const QPoint middle = edge.center();
        const auto device = [scale](int logical) { return int(std::lround(logical * scale)); };
        // The stronger of the side's two outermost device pixels against the one beside it, outside.
        const auto side = [&](QPoint outer, QPoint inward) {
            const QColor beside = test::pixel(shown, outer.x() - inward.x(), outer.y() - inward.y());
            return std::max(test::contrast(test::pixel(shown, outer.x(), outer.y()), beside),
                test::contrast(test::pixel(shown, outer.x() + inward.x(), outer.y() + inward.y()), beside));
        };
        const int right = device(edge.x() + edge.width()) - 1;
        const int bottom = device(edge.y() + edge.height()) - 1;
        EXPECT_GE(side({ device(edge.x()), device(middle.y()) }, { 1, 0 }), 3.0);
        EXPECT_GE(side({ right, device(middle.y()) }, { -1, 0 }), 3.0);
        EXPECT_GE(side({ device(middle.x()), device(edge.y()) }, { 0, 1 }), 3.0);
        EXPECT_GE(side({ device(middle.x()), bottom }, { 0, -1 }), 3.0);
    }

    m_server.setEnrollmentReply({ 403, R"({"detail":{"error":"Unknown enrollment token"}})" });
    fill(QStringLiteral("user@example.com"), m_server.companyName(), QStringLiteral("wrong"));
    child<QPushButton>("registerButton")->click();
    ASSERT_TRUE(test::waitUntil([&] {
        auto* banner = child<QWidget>("errorBanner");
        return banner != nullptr && banner->isAncestorOf(QApplication::focusWidget());
    }));
    auto* banner = child<QWidget>("errorBanner");
    const auto inSight = [&] {
        const QRect place(banner->mapTo(scroll->viewport(), QPoint()), banner->size());
        return scroll->viewport()->rect().contains(place);
    };
    EXPECT_TRUE(test::waitUntil(inSight)) << "the reason at " << banner->mapTo(scroll->viewport(), QPoint()).y()
                                          << " of " << scroll->viewport()->height();
}

} // namespace
} // namespace zarvo
