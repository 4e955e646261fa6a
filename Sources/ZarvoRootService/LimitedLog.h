#pragma once

#include "ZarvoRootService/RepeatedLineLimit.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <mutex>

namespace zarvo {

// The lines a root service writes for its callers' requests: each is counted by its user (the group) and its kind,
// never by the request's arguments, and passes through a RepeatedLineLimit; it is cut to maxLineLength. A window that
// held lines back is told at its end by a timer, not by the next line: a user's flood of failing calls adds a few
// lines a minute to the log, however long it lasts. Safe on any thread; the timer runs on the thread that made it.
class LimitedLog final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LimitedLog)

public:
    using Sink = std::function<void(const QString& line)>;
    using Now = std::function<RepeatedLineLimit::Clock::time_point()>;

    // A path or a detail of a caller's is told in part past that.
    static constexpr qsizetype maxLineLength = 1024;
    // A few kinds for each user, the last place for all their other kinds together.
    static constexpr int defaultKeysPerUser = 16;
    static constexpr RepeatedLineLimit::Clock::duration defaultPeriod = std::chrono::minutes(1);

    // `serviceName` starts the line that stands for a user's other kinds ("helper", "tunnel").
    LimitedLog(QString serviceName, Sink sink, Now now = &RepeatedLineLimit::Clock::now,
        RepeatedLineLimit::Clock::duration period = defaultPeriod, int keysPerUser = defaultKeysPerUser,
        int keys = 4096);

    // Writes `line` for `user`, counted under `kind`, unless a line of that kind was written within the period; the
    // end of the window then tells the kind and how many were held back ("<kind> (and N more like it)"). `kind` is
    // text for the log, and `line` may be the same.
    void write(const QString& user, const QString& kind, const QString& line);

    // `text` with its line breaks escaped (singleLogLine) and cut to maxLineLength.
    static QString bounded(const QString& text);

private:
    // Writes what the limit let through: `line` for the first of its window.
    void writeLines(const QList<RepeatedLineLimit::Line>& lines, const QString& line);
    // On the timer's thread.
    void endWindows();
    // Waits for the next window's end; on the timer's thread.
    void armTimer();

    QString m_serviceName;
    Sink m_sink;
    Now m_now;
    std::mutex m_lock;
    RepeatedLineLimit m_limit;
    QTimer m_windowEnds;
};

} // namespace zarvo
