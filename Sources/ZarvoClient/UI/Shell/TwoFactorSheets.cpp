/*
 * Keeps two window-modal sheets in step with the accounts view-model: the code prompt and the
 * enrolment sheet. Each change signal leads to a follow method that dismisses the old sheet, reads
 * the model and opens a new one if there is something to show. Closing works the same way round:
 * the handlers for a cancelled, submitted or dismissed sheet clear the model's value, and the
 * resulting change signal closes the sheet.
 */
#include "ZarvoClient/UI/Shell/TwoFactorSheets.h"

#include "ZarvoClient/UI/Model/AppModel.h"
#include "ZarvoClient/UI/Shell/MFAPrompt.h"
#include "ZarvoClient/UI/Shell/TOTPSetupSheet.h"

namespace zarvo {

namespace {

// Later: the sheet may be the one whose signal is being handled.
void dismiss(QWidget* sheet)
{
    if (!sheet)
        return;
    sheet->hide();
    sheet->deleteLater();
}

// The flag and the modality are set before show, since Qt applies a modality change only when the
// window is next shown.
void showAsSheet(QWidget& sheet)
{
    sheet.setWindowFlag(Qt::Sheet);
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    sheet.raise();
    sheet.activateWindow();
}

} // namespace

TwoFactorSheets::TwoFactorSheets(AppModel& model, QWidget& host, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_host(host)
{
    connect(&model.accounts(), &AccountsViewModel::mfaPromptProfileChanged, this, &TwoFactorSheets::followPrompt);
    connect(&model.accounts(), &AccountsViewModel::totpSetupImageChanged, this, &TwoFactorSheets::followSetupImage);
    // The model may already hold a request from before the connections were made, and no signal
    // would announce it.
    followPrompt();
    followSetupImage();
}

TwoFactorSheets::~TwoFactorSheets()
{
    // The sheets are children of the host's window, not of this object, so they must be deleted
    // here. If that window went first, the QPointers are null and the deletes do nothing.
    delete m_prompt;
    delete m_setup;
}

void TwoFactorSheets::followPrompt()
{
    const std::optional<ProfileRecord> profile = m_model.accounts().mfaPromptProfile();
    dismiss(m_prompt);
    m_prompt = nullptr;
    if (!profile)
        return;
    m_prompt = new MFAPrompt(profile->profile, m_model.accounts().needsTOTPSetup(), m_host.window());
    // The prompt's answer clears the request first, which closes the prompt.
    connect(m_prompt, &MFAPrompt::submitted, this, [this, profile = *profile](const QString& code) {
        m_model.accounts().setMfaPromptProfile(std::nullopt);
        m_model.connection().connect(profile, code);
    });
    connect(m_prompt, &MFAPrompt::cancelled, this, [this] { m_model.accounts().setMfaPromptProfile(std::nullopt); });
    connect(m_prompt, &MFAPrompt::setupRequested, this, [this] { m_model.accounts().showTOTPSetup(); });
    showAsSheet(*m_prompt);
}

void TwoFactorSheets::followSetupImage()
{
    const QImage image = m_model.accounts().totpSetupImage();
    dismiss(m_setup);
    m_setup = nullptr;
    if (image.isNull())
        return;
    m_setup = new TOTPSetupSheet(image, m_host.window());
    connect(m_setup, &TOTPSetupSheet::dismissed, this, [this] { m_model.accounts().setTotpSetupImage(QImage()); });
    showAsSheet(*m_setup);
}

} // namespace zarvo
