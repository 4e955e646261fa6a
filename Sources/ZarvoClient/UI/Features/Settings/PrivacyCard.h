#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;

namespace zarvo {

class ExpandableCard;
class LocationSwitch;
class SettingsPageState;

// What the client may report about this computer: device statistics, and within them the location and the
// installed applications. Statistics and location start and stop location updates.
class PrivacyCard final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PrivacyCard)

public:
    PrivacyCard(SettingsPageState& state, LocationSwitch& location, QWidget* parent = nullptr);

    ExpandableCard* card() const { return m_card; }

private:
    void setStatistics(bool enabled);
    void setLocation(bool enabled);
    void setInstalledApps(bool enabled);
    // Stores a setting behind a switch off the GUI thread; then `saved` runs, or on failure the switch goes back
    // and the error shows.
    void store(std::function<bool()> write, bool enabled, QCheckBox& toggle, bool& field, std::function<void()> saved);
    void followLocation(bool enabled);

    SettingsPageState& m_state;
    LocationSwitch& m_location;
    ExpandableCard* m_card;
    QCheckBox* m_statistics;
    QWidget* m_details;
    QCheckBox* m_shareLocation;
    QCheckBox* m_installedApps;
};

} // namespace zarvo
