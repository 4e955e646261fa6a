#pragma once

#include "ZarvoFoundation/SerialQueue.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace zarvo {

// The widgets' settings ("zarvo.widgets.active": which are switched on, "zarvo.widgets.alwaysVisible": whether their
// windows stay visible, each window's frame), read and written off the GUI thread on one queue, so that a read after a
// write sees it. A write goes behind; whatever is queued is written before this goes.
class WidgetSettings final
{
public:
    // What the Widgets page starts from.
    struct PageValues
    {
        QStringList active;
        bool alwaysVisible = true;
    };

    WidgetSettings() = default;
    WidgetSettings(const WidgetSettings&) = delete;
    WidgetSettings& operator=(const WidgetSettings&) = delete;

    // Each `done` gets its answer on the GUI thread unless `receiver` is gone by then.
    void readPage(QObject* receiver, std::function<void(const PageValues&)> done);
    // The frame kept under `key` as text, empty when none is.
    void readFrame(QObject* receiver, const QString& key, std::function<void(const QString&)> done);
    void writeActive(const QStringList& active);
    void writeAlwaysVisible(bool on);
    void writeFrame(const QString& key, const QString& frame);
    // Returns once everything asked so far is done.
    void drain() { m_queue.drain(); }

private:
    SerialQueue m_queue { "Widgets.settings" };
};

} // namespace zarvo
