#include "ZarvoClient/UI/Features/Settings/NotificationsCard.h"

#include "ZarvoClient/Core/Preferences.h"
#include "ZarvoClient/UI/Components/ExpandableCard.h"
#include "ZarvoClient/UI/Components/Theme.h"
#include "ZarvoClient/UI/Components/ViewParts.h"
#include "ZarvoClient/UI/Features/Settings/SettingsPageState.h"
#include "ZarvoClient/UI/Features/Settings/SettingsParts.h"
#include "ZarvoClient/UI/Features/Transfer/TransferFileDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zarvo {

namespace {

QLabel* folderLabel(const QString& path, QWidget* parent)
{
    QLabel* label
        = ViewParts::elided(path, Qt::ElideMiddle, 10, Theme::textSecondary(), parent, QStringLiteral("saveFolder"));
    label->setFont(Theme::font(10));
    return label;
}

} // namespace

NotificationsCard::NotificationsCard(
    SettingsPageState& state, std::function<void()> requestBannerAuthorization, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_requestBannerAuthorization(std::move(requestBannerAuthorization))
    , m_card(
          new ExpandableCard(QStringLiteral("Notifications"), std::nullopt, QStringLiteral("bell.badge"), false, this))
    , m_folderRow(new QWidget(this))
{
    setObjectName(QStringLiteral("notificationsCard"));
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(m_card);
    showSubtitle();

    m_banners = SettingsParts::toggle(QStringLiteral("Also show desktop notifications"), state.values.systemBanners,
        QStringLiteral("systemBanners"), this);
    connect(m_banners, &QCheckBox::toggled, this, &NotificationsCard::setBanners);
    m_card->addContent(m_banners);
    m_card->addContent(SettingsParts::note(QStringLiteral("Incoming file transfers, security alerts and certificate "
                                                          "updates always appear in the app's own notifications list."),
        10, Theme::textSecondary(), QStringLiteral("bannersExplanation"), this));
    m_card->addContent(SettingsParts::spacedDivider(this));

    m_folderRow->setObjectName(QStringLiteral("saveFolderRow"));
    m_folderRow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(m_folderRow);
    row->setContentsMargins(0, 0, 0, 0);
    m_folderTexts = new QVBoxLayout;
    m_folderTexts->setSpacing(2);
    m_folderTexts->addWidget(ViewParts::text(QStringLiteral("Save received files to"), 11, Theme::textPrimary(),
        m_folderRow, QStringLiteral("saveFolderTitle"), QFont::Medium));
    m_folder = folderLabel(state.values.saveFolder, m_folderRow);
    m_folderTexts->addWidget(m_folder);
    row->addLayout(m_folderTexts, 1);
    QPushButton* change
        = ViewParts::miniButton(QStringLiteral("Change…"), m_folderRow, QStringLiteral("changeSaveFolder"));
    connect(change, &QPushButton::clicked, this, &NotificationsCard::chooseSaveFolder);
    row->addWidget(change, 0, Qt::AlignVCenter);
    m_card->addContent(m_folderRow);
    // Changed only once they show what is stored.
    m_banners->setEnabled(false);
    change->setEnabled(false);
    state.whenLoaded(this, [this, change] {
        SettingsParts::setQuietly(*m_banners, m_state.values.systemBanners);
        showSubtitle();
        showFolder(m_state.values.saveFolder);
        m_banners->setEnabled(true);
        change->setEnabled(true);
    });
}

void NotificationsCard::setBanners(bool enabled)
{
    enum class Outcome { notSaved, saved, bannersOn };
    m_state.files().run(
        this,
        [enabled] {
            if (!Preferences::setValue(QStringLiteral("zarvo.systemBanners"), enabled))
                return Outcome::notSaved;
            return enabled && Preferences::systemBanners() ? Outcome::bannersOn : Outcome::saved;
        },
        [this, enabled](Outcome outcome) {
            if (outcome == Outcome::notSaved) {
                SettingsParts::setQuietly(*m_banners, m_state.values.systemBanners);
                m_state.show(SettingsParts::notSavedText(), true);
                return;
            }
            m_state.values.systemBanners = enabled;
            showSubtitle();
            if (outcome == Outcome::bannersOn && m_requestBannerAuthorization)
                m_requestBannerAuthorization();
            m_state.show(QStringLiteral("Saved"));
        });
}

void NotificationsCard::chooseSaveFolder()
{
    const std::optional<QString> folder = TransferFileDialog::chooseFolder(window(), m_state.values.saveFolder);
    if (!folder)
        return;
    m_state.files().run(
        this, [folder = *folder] { return Preferences::setValue(QStringLiteral("zarvo.transferSaveFolder"), folder); },
        [this, folder = *folder](bool saved) {
            if (!saved) {
                m_state.show(SettingsParts::notSavedText(), true);
                return;
            }
            m_state.values.saveFolder = folder;
            showFolder(folder);
            m_state.show(QStringLiteral("Saved"));
        });
}

void NotificationsCard::showFolder(const QString& folder)
{
    // An elided label keeps the text it was made with: a new one takes its place.
    QLabel* shown = folderLabel(folder, m_folderRow);
    // The layout hands back the item that held the old label; it is the caller's to free.
    delete m_folderTexts->replaceWidget(m_folder, shown);
    delete m_folder;
    m_folder = shown;
}

void NotificationsCard::showSubtitle()
{
    m_card->setSubtitle(m_state.values.systemBanners ? QStringLiteral("In the app and on this computer")
                                                     : QStringLiteral("In the app only"));
}

} // namespace zarvo
