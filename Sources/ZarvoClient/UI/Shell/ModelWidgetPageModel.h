#pragma once

#include "ZarvoClient/UI/Features/Widgets/WidgetPageModel.h"

namespace zarvo {

class AppModel;

// The Widgets page's and the widget windows' view of the view-model.
class ModelWidgetPageModel final : public WidgetPageModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModelWidgetPageModel)

public:
    // The model must outlive this.
    explicit ModelWidgetPageModel(AppModel& model, QObject* parent = nullptr);

    ConnectionState connectionState() const override;
    bool ossiaEnabled() const override;
    bool ossiaEverGranted() const override;
    qint64 ossiaPolicyStamp() const override;

private:
    AppModel& m_model;
};

} // namespace zarvo
