#pragma once

#include <QObject>

namespace zarvo {

// Holds the application's quit while work that the GUI thread serves is under way: a quit asked meanwhile, from
// any thread, ends the event loop only once the last hold is released, so the loop serves that work to its end.
// GUI thread only, with the application made.
class QuitHold final : public QObject
{
public:
    QuitHold() = default;
    Q_DISABLE_COPY_MOVE(QuitHold)

    void take();
    // The last release asks again for a quit that was held.
    void release();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_holds = 0;
    bool m_quitHeld = false;
};

} // namespace zarvo
