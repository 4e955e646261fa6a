#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <deque>
#include <optional>

namespace zarvo {

// Lets a log line through at most once a period for each key of each group (a user, say): a client that retries in a
// loop, or a program that forks a client per try, fills the journal with one line a minute, not one per attempt. The
// first line of a key opens its window; the lines like it within the window are held back, and when the window ends
// with some held back one line tells how many, which opens the next window. A window that ends with none held back
// forgets its key.
//
// Memory is bounded: a group holds at most `keysPerGroup` keys and all groups `keys`. A line of a new key beyond its
// group's cap counts under the group's own overflow key (empty), and one beyond the total cap under the overflow
// key of the empty group, so a user cycling reasons or uids gets one more line a minute, not one per reason, and
// forgets no key another user holds. The cost of a line does not grow with the number of keys: the keys are looked
// up by hash, and the windows end in the order they opened.
class RepeatedLineLimit final
{
public:
    using Clock = std::chrono::steady_clock;

    // A line to write: the first of its key's window (heldBack 0), or the end of a window that held lines back.
    struct Line
    {
        QString group;
        QString key; // empty: the group's lines beyond its cap of keys
        int heldBack = 0;

        bool operator==(const Line&) const = default;
    };

    RepeatedLineLimit(Clock::duration period, int keysPerGroup, int keys);

    // The lines to write at `now` for a line of `key` in `group`: the ends of windows that passed, then the line
    // itself unless it is held back. `now` never goes back.
    QList<Line> admit(const QString& group, const QString& key, Clock::time_point now);
    // The ends of windows that passed by `now`.
    QList<Line> endWindows(Clock::time_point now);
    // When the next window ends, if any is open.
    std::optional<Clock::time_point> nextWindowEnd() const;

    // " (and N more like it)" for N held back lines, else nothing: the end of the line written.
    static QString heldBackSuffix(int heldBack);

private:
    struct Key
    {
        QString group;
        QString key;

        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed) { return qHashMulti(seed, key.group, key.key); }
    struct Window
    {
        Clock::time_point end;
        int heldBack = 0;
    };
    struct Ending
    {
        Clock::time_point at;
        Key key;
    };

    // The key the line counts under: its own, or an overflow key when the caps are reached.
    Key counted(const QString& group, const QString& key) const;
    void open(const Key& key, Clock::time_point now);

    Clock::duration m_period;
    int m_keysPerGroup;
    int m_keys;
    QHash<Key, Window> m_windows;
    QHash<QString, int> m_keysOfGroup;
    std::deque<Ending> m_endings; // one for each open window, in the order they end
};

} // namespace zarvo
