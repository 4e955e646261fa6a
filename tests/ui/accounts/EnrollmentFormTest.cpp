#include "ManagementServer.h"
#include "TestSupport.h"

#include "ZarvoClient/Backend/Backend.h"
#include "ZarvoClient/Core/AppPaths.h"
#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/UI/Features/Accounts/AccountGateView.h"
#include "ZarvoClient/UI/Features/Accounts/AccountRow.h"
#include "ZarvoClient/UI/Features/Accounts/EnrollmentForm.h"
#include "ZarvoClient/UI/Model/AppModel.h"
#include "ZarvoClient/UI/Model/BackendAppServices.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// A new user enrols through the form against the management-server fixture, on the real back end.
class EnrollmentFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_server.startError(), QString());
        Preferences::setValue(QStringLiteral("zarvo.development.trustedCAFile"), m_server.caCertificatePath());
        Preferences::setValue(QStringLiteral("management.preregistrationApiKey"), QStringLiteral("k3yForTestsOnly0"));
        Preferences::setAutoConnect(false);
        AppPaths::bootstrap();
        m_backend.start();
        m_model.emplace(m_services);
        m_model->loadStartupPayload();
        ASSERT_TRUE(m_model->connection().libOQSAvailable()) << m_model->connection().libOQSDiagnostics().toStdString();
        m_gate = std::make_unique<AccountGateView>(m_model->accounts(), AccountGateView::Parts {});
        m_gate->resize(500, 600);
        m_gate->show();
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

    ASSERT_TRUE(test::waitUntil([&] { return m_gate->showsList(); }, std::chrono::seconds(20)));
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
    EXPECT_FALSE(m_gate->form()->errorMessage().has_value());
}

TEST_F(EnrollmentFormTest, aRefusedTokenShowsTheServersReasonAndKeepsTheFields)
{
    m_server.setEnrollmentReply({ 403, R"({"detail":{"error":"Unknown enrollment token"}})" });
    fill(QStringLiteral("user@example.com"), m_server.companyName(), QStringLiteral("wrong"));
    child<QPushButton>("registerButton")->click();

    // The banner shows on the event loop's turn after the answer.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            auto* banner = child<QWidget>("errorBanner");
            return banner != nullptr && banner->isVisibleTo(m_gate.get());
        },
        std::chrono::seconds(20)));
    EXPECT_FALSE(m_gate->form()->isSubmitting());
    auto* banner = child<QWidget>("errorBanner");
    EXPECT_EQ(banner->findChild<QLabel*>("bannerText")->text(),
        QStringLiteral("Enrollment was refused: Unknown enrollment token"));
    EXPECT_FALSE(m_model->accounts().activeAccount().has_value());
    EXPECT_FALSE(m_gate->showsList());
    EXPECT_EQ(child<QLineEdit>("tokenField")->text(), QStringLiteral("wrong"));
    EXPECT_TRUE(child<QPushButton>("registerButton")->isEnabled());
}

} // namespace
} // namespace zarvo
