#pragma once

#include "ZarvoFoundation/MainThread.h"
#include "ZarvoFoundation/SerialQueue.h"

#include <QObject>
#include <QPointer>

#include <utility>

namespace zarvo {

// Runs `work` on `queue`, then `then` with its result on the GUI thread, unless `owner` is gone by then.
template <typename Work, typename Then> void offMain(QObject* owner, SerialQueue& queue, Work work, Then then)
{
    queue.async([work = std::move(work), then = std::move(then), owner = QPointer(owner)]() mutable {
        auto result = work();
        runOnMainThread([then = std::move(then), result = std::move(result), owner]() mutable {
            if (owner)
                then(std::move(result));
        });
    });
}

} // namespace zarvo
