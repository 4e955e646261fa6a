#pragma once

#include <QObject>
#include <QVariantList>

#include <memory>
#include <mutex>

class QScreen;

namespace zarvo {

// The screens as last seen on the GUI thread, which alone may read them: kept current there as screens come,
// go and change, and read from any thread without waiting on it. Made on any thread; it lives on the GUI
// thread (and is empty without a GUI application).
class ScreenList final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScreenList)

public:
    // Deletes the list on its own thread.
    struct Deleter
    {
        void operator()(ScreenList* list) const;
    };
    static std::unique_ptr<ScreenList, Deleter> make();

    // One map per screen, as DesktopFacts::screens() gives them. Any thread.
    QVariantList current() const;

private:
    ScreenList() = default;
    void follow();
    void watch(QScreen* screen);
    void refresh();

    mutable std::mutex m_lock; // guards m_screens
    QVariantList m_screens;
};

} // namespace zarvo
