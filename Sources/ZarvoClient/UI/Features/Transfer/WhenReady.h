#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <utility>

namespace zarvo {

// Hands the future's result to the handler on the context's thread once it is ready, unless the context has
// gone by then: the watcher is the context's child and goes with it. QFuture::then with a context asserts
// when the context goes first.
template <typename T, typename Handler> void whenReady(QFuture<T> future, QObject* context, Handler handler)
{
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(
        watcher, &QFutureWatcherBase::finished, watcher, [watcher, handler = std::move(handler)]() mutable {
            watcher->deleteLater();
            if (!watcher->isCanceled() && watcher->future().resultCount() > 0)
                handler(watcher->result());
        });
    watcher->setFuture(std::move(future));
}

} // namespace zarvo
