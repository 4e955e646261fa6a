#include "ZarvoClient/UI/Shell/ModelWidgetPageModel.h"

#include "ZarvoClient/UI/Model/AppModel.h"

namespace zarvo {

ModelWidgetPageModel::ModelWidgetPageModel(AppModel& model, QObject* parent)
    : WidgetPageModel(parent)
    , m_model(model)
{
    connect(&model.connection(), &ConnectionViewModel::connectionStateChanged, this, &WidgetPageModel::changed);
    for (const auto signal :
        { &AppModel::ossiaEnabledChanged, &AppModel::ossiaEverGrantedChanged, &AppModel::ossiaPolicyStampChanged })
        connect(&model, signal, this, &WidgetPageModel::changed);
}

ConnectionState ModelWidgetPageModel::connectionState() const
{
    return m_model.connection().connectionState();
}

bool ModelWidgetPageModel::ossiaEnabled() const
{
    return m_model.ossiaEnabled();
}

bool ModelWidgetPageModel::ossiaEverGranted() const
{
    return m_model.ossiaEverGranted();
}

qint64 ModelWidgetPageModel::ossiaPolicyStamp() const
{
    return m_model.ossiaPolicyStamp();
}

} // namespace zarvo
