/*
 * Connects the assistant widget to the widget factory under the id "ossia" and keeps each created
 * widget in step with its page model.
 */
#include "ZarvoClient/UI/Widgets/OssiaWidgetRegistration.h"

#include "ZarvoClient/UI/Widgets/Ossia/OssiaMark.h"
#include "ZarvoClient/UI/Widgets/Ossia/OssiaWidget.h"
#include "ZarvoClient/UI/Widgets/Ossia/OssiaWidgetView.h"
#include "ZarvoClient/UI/Widgets/WidgetPageModel.h"
#include "ZarvoClient/UI/Widgets/WidgetViewFactory.h"
#include "ZarvoClient/UI/Widgets/WidgetWindowController.h"

#include <memory>

namespace zarvo {

void registerOssiaWidgetView(WidgetViewFactory& factory, OssiaChat& chat)
{
    factory.setAssistantMark(&makeOssiaRowMark);
    factory.registerView(QStringLiteral("ossia"), [&chat](WidgetPageModel& model) -> QWidget* {
        auto* widget = new OssiaWidget(
            OssiaWidgetServices::real(chat, [] { WidgetWindowController::shared().close(QStringLiteral("ossia")); }),
            ossiaReduceMotion());
        auto* view = new OssiaWidgetView(*widget);
        // The view takes ownership, so the widget and the connection made by bindOssiaWidget end
        // with it.
        widget->setParent(view);
        bindOssiaWidget(*widget, model);
        return view;
    });
}

void bindOssiaWidget(OssiaWidget& widget, WidgetPageModel& model)
{
    widget.setOssiaEnabled(model.ossiaEnabled());
    // The last stamp seen is shared with the handler so it lasts between signals. If it stays 5,
    // only the enabled state is updated; when it goes from 5 to 6, 6 is stored and the policy
    // reloaded.
    auto stamp = std::make_shared<qint64>(model.ossiaPolicyStamp());
    QObject::connect(&model, &WidgetPageModel::changed, &widget, [&widget, &model, stamp] {
        widget.setOssiaEnabled(model.ossiaEnabled());
        if (model.ossiaPolicyStamp() == *stamp)
            return;
        *stamp = model.ossiaPolicyStamp();
        widget.reloadPolicy();
    });
}

} // namespace zarvo
