#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace zarvo {

class ExpandableCard;
class SettingsPageState;

// How the client tells the user about events: desktop banners on or off, and the folder for received files.
class NotificationsCard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationsCard)

public:
    // `requestBannerAuthorization` is asked when banners are switched on.
    NotificationsCard(
        SettingsPageState& state, std::function<void()> requestBannerAuthorization, QWidget* parent = nullptr);

    ExpandableCard* card() const { return m_card; }

private:
    void setBanners(bool enabled);
    void chooseSaveFolder();
    void showSubtitle();
    void showFolder(const QString& folder);

    SettingsPageState& m_state;
    std::function<void()> m_requestBannerAuthorization;
    ExpandableCard* m_card;
    QCheckBox* m_banners;
    QWidget* m_folderRow;
    QVBoxLayout* m_folderTexts = nullptr;
    QLabel* m_folder = nullptr;
};

} // namespace zarvo
