#pragma once

#include "ZarvoClient/UI/Components/ModelClock.h"

namespace zarvo {

// Waits measured on the boot-time clock, which keeps counting while the computer sleeps: a wait that
// spans a suspend ends as soon as the computer wakes past its end.
class BootTimeClock final : public ModelClock
{
public:
    QDateTime now() const override;
    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> then) override;

    static BootTimeClock& shared();
};

} // namespace zarvo
