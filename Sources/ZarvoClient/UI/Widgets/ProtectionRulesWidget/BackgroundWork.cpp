/*
 * Allows two calls at once; on destruction it first invalidates pending results, then waits, so no
 * call outlives its pool.
 */
#include "ZarvoClient/UI/Widgets/ProtectionRulesWidget/BackgroundWork.h"

namespace zarvo {

BackgroundWork::BackgroundWork(QObject& owner)
    : m_owner(owner)
{
    m_pool.setMaxThreadCount(2);
}

BackgroundWork::~BackgroundWork()
{
    dropPending();
    m_pool.waitForDone();
}

void BackgroundWork::dropPending()
{
    m_gate->advance();
}

void BackgroundWork::waitForCalls()
{
    m_pool.waitForDone();
}

} // namespace zarvo
