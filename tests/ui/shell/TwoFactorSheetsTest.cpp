/*
 * Checks that the code prompt and the enrolment sheet appear and vanish with values in the model,
 * and that their buttons write back to it. Connecting with a profile that asks for a code raises
 * the prompt, and submitting or cancelling clears it. Setting an enrolment image raises the other
 * sheet until Done empties the image.
 */
#include "ZarvoClient/UI/Shell/TwoFactorSheets.h"
#include "ModelHarness.h"
#include "ZarvoClient/UI/Shell/MFAPrompt.h"
#include "ZarvoClient/UI/Shell/TOTPSetupSheet.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

using test::ModelHarness;

// A model whose selected profile asks for a one-time code, with the sheets over a host window.
struct Sheets
{
    Sheets()
    {
        harness.services.edit([](auto& script) {
            script.payload.activeAccount = test::account(QStringLiteral("a@acme"));
            script.payload.selectedProfile = test::profileAt(QStringLiteral("/profiles/office.ovpn"), true);
        });
        // Loaded before any connect(), so that the model knows the selected profile and that it
        // asks for a code.
        harness.loadStartupPayload();
        host.show();
    }

    ModelHarness harness;
    QWidget host;
    // Declared last because it refers to the model and the host, and so is destroyed before both.
    TwoFactorSheets sheets { harness.model, host };
};

TEST(TwoFactorSheetsTest, the_prompts_answer_goes_back_to_the_model)
{
    const struct
    {
        const char* name;
        bool submit;
        QList<std::pair<QString, std::optional<QString>>> connects;
    } cases[] = {
        { "six digits connect with the code", true, { { "/profiles/office.ovpn", QStringLiteral("246810") } } },
        { "cancel connects nothing", false, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sheets shell;
        shell.harness.model.connection().connect();
        ASSERT_TRUE(shell.sheets.prompt());
        EXPECT_TRUE(shell.sheets.prompt()->isVisible());
        if (c.submit) {
            shell.sheets.prompt()->codeField()->setText(QStringLiteral("246810"));
            shell.sheets.prompt()->connectButton()->click();
        } else {
            shell.sheets.prompt()->cancelButton()->click();
        }
        EXPECT_FALSE(shell.harness.model.accounts().mfaPromptProfile());
        EXPECT_FALSE(shell.sheets.prompt());
        // A submitted code moves the state on at once, before the service has recorded the
        // connect.
        EXPECT_EQ(shell.harness.model.connection().connectionState(),
            c.submit ? ConnectionState::connecting : ConnectionState::disconnected);
        // Only the submit case has a call to wait for; waiting in the cancel case would run into
        // the timeout.
        if (!c.connects.isEmpty()) {
            ASSERT_TRUE(test::waitUntil([&] { return !shell.harness.services.calls().connects.isEmpty(); }));
        }
        EXPECT_EQ(shell.harness.services.calls().connects, c.connects);
    }
}

TEST(TwoFactorSheetsTest, the_enrolment_sheet_shows_the_models_image_until_done)
{
    Sheets shell;
    EXPECT_FALSE(shell.sheets.setupSheet());
    QImage code(21, 21, QImage::Format_RGB32);
    code.fill(Qt::black);
    // Any image that is not null will do, as its content is not examined.
    shell.harness.model.accounts().setTotpSetupImage(code);
    ASSERT_TRUE(shell.sheets.setupSheet());
    EXPECT_TRUE(shell.sheets.setupSheet()->isVisible());

    shell.sheets.setupSheet()->doneButton()->click();
    EXPECT_TRUE(shell.harness.model.accounts().totpSetupImage().isNull());
    EXPECT_FALSE(shell.sheets.setupSheet());
}

} // namespace
} // namespace zarvo
