#include "ZarvoClient/UI/Shell/ModelWidgetPageModel.h"

#include "ZarvoClient/UI/Model/AppModel.h"

namespace zarvo {

ModelWidgetPageModel::ModelWidgetPageModel(AppModel& model, QObject* parent)
    : WidgetPageModel(parent)
    , m_model(model)
{
    connect(&model.connection(), &ConnectionViewModel::connectionStateChanged, this, &WidgetPageModel::changed);
    for (const auto signal : { &AssistantViewModel::ossiaEnabledChanged, &AssistantViewModel::ossiaEverGrantedChanged,
             &AssistantViewModel::ossiaPolicyStampChanged })
        connect(&model.assistant(), signal, this, &WidgetPageModel::changed);
}

ConnectionState ModelWidgetPageModel::connectionState() const
{
    return m_model.connection().connectionState();
}

bool ModelWidgetPageModel::ossiaEnabled() const
{
    return m_model.assistant().ossiaEnabled();
}

bool ModelWidgetPageModel::ossiaEverGranted() const
{
    return m_model.assistant().ossiaEverGranted();
}

qint64 ModelWidgetPageModel::ossiaPolicyStamp() const
{
    return m_model.assistant().ossiaPolicyStamp();
}

} // namespace zarvo
