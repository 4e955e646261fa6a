/*
 * Tests how the assistant's view model settles reduced motion and how policy events move its
 * state. A fake desktop counts the questions put to it and notes the thread they come from, while
 * a scoped guard sets the environment variable that is consulted first. The motion test builds a
 * fresh model for each case and starts the lookup by a read or a policy. The policy test feeds
 * events to one model and watches its signals.
 */
#include "ZarvoClient/UI/Features/Assistant/AssistantViewModel.h"

#include "NoAssistantConversations.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace zarvo {
namespace {

// A desktop whose animation setting the test chooses; notes whether it was asked on the GUI thread.
class DesktopSetting final : public test::NoAssistantConversations
{
public:
    explicit DesktopSetting(std::optional<bool> animations)
        : m_animations(animations)
    {
    }

    OssiaPolicyRecord storedPolicy() override { return OssiaPolicyRecord::disabled(); }
    std::optional<bool> desktopAnimations() override
    {
        ++asked;
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++askedOnGUIThread;
        return m_animations;
    }

    // Atomic because the question is expected on another thread while the test polls the count
    // from the GUI thread.
    std::atomic<int> asked = 0;
    std::atomic<int> askedOnGUIThread = 0;

private:
    std::optional<bool> m_animations;
};

// Sets or clears ZARVO_REDUCE_MOTION for one case and puts back what was there.
class MotionEnvironment
{
public:
    // A null value unsets the variable, which is not the same as setting it empty. The old value
    // is saved in the initialiser list, before the body overwrites it.
    explicit MotionEnvironment(const char* value)
        : m_saved(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~MotionEnvironment()
    {
        // No saved value means the variable was not set before, so it is removed and not left
        // behind empty.
        if (m_saved)
            qputenv(name, *m_saved);
        else
            qunsetenv(name);
    }
    // A copy would restore the variable a second time, perhaps over a later case's value.
    MotionEnvironment(const MotionEnvironment&) = delete;
    MotionEnvironment& operator=(const MotionEnvironment&) = delete;

private:
    static constexpr const char* name = "ZARVO_REDUCE_MOTION";
    std::optional<QByteArray> m_saved;
};

TEST(AssistantViewModelTest, reduced_motion_comes_from_the_environment_or_from_the_desktop_off_the_gui_thread)
{
    const struct
    {
        const char* name;
        const char* environment;
        std::optional<bool> animations;
        bool byPolicy; // asked at the first policy, else at the first read
        bool asksDesktop;
        bool reduce;
    } cases[] = {
        { "the environment asks for it", "1", false, false, false, true },
        { "the environment refuses it", "false", false, true, false, false },
        { "no choice, the desktop animates", nullptr, true, false, true, false },
        { "no choice, the desktop does not animate", nullptr, false, false, true, true },
        { "no choice, a policy came, the desktop does not animate", nullptr, false, true, true, true },
        { "an unreadable choice, no desktop setting", "maybe", std::nullopt, false, true, false },
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        // Declared before the model so that it is destroyed after it: the variable holds for the
        // model's whole life.
        const MotionEnvironment environment(entry.environment);
        DesktopSetting desktop(entry.animations);
        AssistantViewModel model(desktop);
        QSignalSpy changed(&model, &AssistantViewModel::reduceMotionChanged);
        // Nothing runs the tool while no one needs the answer.
        QCoreApplication::processEvents();
        EXPECT_EQ(desktop.asked, 0);
        if (entry.byPolicy)
            model.handle(AppEvents::ossiaPolicy { true, std::nullopt, std::nullopt });
        else
            (void)model.reduceMotion();
        // The signal is awaited only where the answer becomes true. Where it stays false, the test
        // waits until the fake has counted a question.
        if (entry.asksDesktop && entry.reduce) {
            ASSERT_TRUE(test::waitForSignals(changed));
        } else if (entry.asksDesktop) {
            ASSERT_TRUE(test::waitUntil([&] { return desktop.asked == 1; }));
        }
        EXPECT_EQ(model.reduceMotion(), entry.reduce);
        // The answer is kept: cases started by a read have now called reduceMotion() twice, yet
        // the desktop was asked once at most.
        EXPECT_EQ(desktop.asked, entry.asksDesktop ? 1 : 0);
        EXPECT_EQ(desktop.askedOnGUIThread, 0);
    }
}

TEST(AssistantViewModelTest, every_policy_moves_the_stamp_and_only_policies_change_anything)
{
    const MotionEnvironment environment("0");
    DesktopSetting desktop(std::nullopt);
    AssistantViewModel model(desktop);
    QSignalSpy stamps(&model, &AssistantViewModel::ossiaPolicyStampChanged);
    QSignalSpy enabled(&model, &AssistantViewModel::ossiaEnabledChanged);

    // An event of another kind must leave both the stamp and the flags alone.
    model.handle(AppEvents::vpnStatus { VPNRuntimeStatus::connected });
    EXPECT_EQ(stamps.count(), 0);
    EXPECT_FALSE(model.ossiaEverGranted());

    // This policy repeats the disabled state, so the stamp goes from 0 to 1 without an enabled
    // signal. ossiaEverGranted() still turns true: it follows the arrival of a policy, not what
    // the policy allows.
    model.handle(AppEvents::ossiaPolicy { false, std::nullopt, std::nullopt });
    EXPECT_EQ(stamps.count(), 1);
    EXPECT_EQ(enabled.count(), 0) << "disabled, as before";
    EXPECT_TRUE(model.ossiaEverGranted());
    model.handle(AppEvents::ossiaPolicy { true, std::nullopt, std::nullopt });
    EXPECT_EQ(model.ossiaPolicyStamp(), 2);
    EXPECT_TRUE(model.ossiaEnabled());
}

} // namespace
} // namespace zarvo
