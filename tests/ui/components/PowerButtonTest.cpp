/*
 * Checks the power button in two layers. The first takes the plain functions that turn a
 * connection state, a running stop and the disabled flag into colours, opacities and ring sizes,
 * and compares them with tables. The second drives the widget itself with clicks, state changes
 * and rendering, and waits where a change is animated. Both share the same three target visuals,
 * so a new colour has to be changed in one place only.
 */
#include "ZarvoClient/UI/Components/PowerButton.h"
#include "Render.h"
#include "TestSupport.h"

#include <QAbstractAnimation>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace zarvo;
using namespace zarvo::PowerButtonVisual;

namespace {

// Red, green and blue from 0 to 255, then the strength of the glow around the disc. Grey has no
// glow, and the render test uses that to choose its check.
const VisualState amber { 255, 187, 76, 0.82 };
const VisualState cyan { 82, 232, 255, 1.0 };
const VisualState grey { 145, 158, 173, 0 };

// Leaves the glow out, because the pixel checks compare the colour channels alone and look at
// alpha separately.
QColor colourOf(const VisualState& visual)
{
    return QColor(int(visual.red), int(visual.green), int(visual.blue));
}

} // namespace

TEST(PowerButtonVisual, targetVisual_aRunningStopDecidesBeforeTheState)
{
    // A running stop gives amber even for a state that would otherwise be cyan or grey. Without a
    // stop the state decides, and an error or invalid state looks like a disconnected one.
    const struct
    {
        ConnectionState status;
        bool disconnecting;
        VisualState expected;
    } cases[] = {
        { ConnectionState::connected, true, amber },
        { ConnectionState::disconnected, true, amber },
        { ConnectionState::connecting, false, amber },
        { ConnectionState::connected, false, cyan },
        { ConnectionState::disconnected, false, grey },
        { ConnectionState::error, false, grey },
        { ConnectionState::invalid, false, grey },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.status).toStdString() + (c.disconnecting ? " disconnecting" : ""));
        EXPECT_EQ(targetVisual(c.status, c.disconnecting), c.expected);
    }
}

TEST(PowerButtonVisual, pulseRingsGrowAndFadeAThirdOfACycleApart)
{
    // Ring k is at p = phase + k/3, with whole turns dropped. Its diameter factor is 0.82 + 0.5p
    // and its opacity 0.38(1 - p). For k = 2 at phase 0.5, p is 7/6 and wraps to 1/6, which gives
    // 0.82 + 0.5/6 and 0.38 * 5/6. Phase 1 equals phase 0, so the loop closes.
    const struct
    {
        int k;
        qreal phase;
        qreal diameterFactor;
        qreal opacity;
    } cases[] = {
        { 0, 0, 0.82, 0.38 },
        { 1, 0, 0.82 + 0.5 / 3, 0.38 * 2 / 3 },
        { 2, 0, 0.82 + 1.0 / 3, 0.38 / 3 },
        { 2, 0.5, 0.82 + 0.5 / 6, 0.38 * 5 / 6 },
        { 0, 0.999, 0.82 + 0.4995, 0.38 * 0.001 },
        { 0, 1, 0.82, 0.38 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "k=" << c.k << " phase=" << c.phase);
        const PulseRing ring = pulseRing(c.k, c.phase);
        EXPECT_NEAR(ring.diameterFactor, c.diameterFactor, 1e-9);
        EXPECT_NEAR(ring.opacity, c.opacity, 1e-9);
    }
}

TEST(PowerButtonVisual, opacitiesOfPulsesGlyphAndDisabledButton)
{
    // Rings are hidden only when disconnected with no stop running. The glyph is at full strength
    // when connected, connecting or stopping. Disabling dims the content to 0.45, except while
    // connecting or stopping, when the button keeps its full strength to show that work is going
    // on.
    const struct
    {
        ConnectionState status;
        bool disconnecting;
        bool disabled;
        qreal pulses;
        qreal glyph;
        qreal content;
    } cases[] = {
        { ConnectionState::disconnected, false, false, 0, 0.82, 1 },
        { ConnectionState::disconnected, false, true, 0, 0.82, 0.45 },
        { ConnectionState::disconnected, true, true, 1, 1, 1 },
        { ConnectionState::connecting, false, true, 1, 1, 1 },
        { ConnectionState::connected, true, true, 1, 1, 1 },
        { ConnectionState::connected, false, true, 1, 1, 0.45 },
        { ConnectionState::error, false, false, 1, 0.82, 1 },
        { ConnectionState::invalid, false, true, 1, 0.82, 0.45 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.status).toStdString() + (c.disconnecting ? " disconnecting" : "")
            + (c.disabled ? " disabled" : ""));
        EXPECT_EQ(pulseGroupOpacity(c.status, c.disconnecting), c.pulses);
        EXPECT_EQ(glyphOpacity(c.status, c.disconnecting), c.glyph);
        EXPECT_EQ(contentOpacity(c.status, c.disconnecting, c.disabled), c.content);
    }
}

TEST(PowerButton, click_emitsClickedAndPressesOnlyWhenDisconnected)
{
    PowerButton button(ConnectionState::connected, false, false);
    QSignalSpy clicks(&button, &PowerButton::clicked);
    // The button is not shown in this test, so it gets its size by hand before the centre of the
    // square is taken.
    button.resize(button.sizeHint());
    const QPoint centre = button.squareRect().center().toPoint();

    QTest::mouseClick(&button, Qt::LeftButton, {}, centre);
    EXPECT_EQ(clicks.count(), 1);
    // A click while connected is still reported, but the press effect belongs to the disconnected
    // state.
    EXPECT_FALSE(button.isPressed());

    button.setInputs(ConnectionState::disconnected, false, false);
    QTest::mouseClick(&button, Qt::LeftButton, {}, centre);
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_TRUE(button.isPressed());
    // The press is brief: the scale first dips below 0.97, then returns to exactly 1.0 and the
    // pressed flag clears. The dip has to be caught before the wait for the return.
    EXPECT_TRUE(test::waitUntil([&] { return button.scale() < 0.97; }));
    EXPECT_TRUE(test::waitUntil([&] { return !button.isPressed() && button.scale() == 1.0; }));

    // The aura around the square takes no clicks.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(clicks.count(), 2);

    // The count stays at 2 because a disabled button neither reports the click nor shows a press.
    button.setInputs(ConnectionState::disconnected, false, true);
    QTest::mouseClick(&button, Qt::LeftButton, {}, centre);
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_FALSE(button.isPressed());
    EXPECT_EQ(button.accessibleName(), "Toggle VPN connection");
}

TEST(PowerButton, stateChange_animatesColourGlowAndRingsToTheNewTarget)
{
    PowerButton button(ConnectionState::disconnected, false, false);
    EXPECT_EQ(button.currentVisual(), grey);
    EXPECT_EQ(button.pulseOpacity(), 0);

    // Connected with a stop running makes amber the target and turns the rings on, so the colour
    // and the ring opacity both have to move.
    button.setInputs(ConnectionState::connected, true, false);
    EXPECT_EQ(button.currentVisual(), grey) << "the change animates, it does not jump";
    // The comparison is exact, so the animation has to end on the target itself and not merely
    // near it.
    EXPECT_TRUE(test::waitUntil([&] { return button.currentVisual() == amber && button.pulseOpacity() == 1; }));

    // The stop is over and the button disabled: the target is cyan, and the content now dims
    // because no work is running.
    button.setInputs(ConnectionState::connected, false, true);
    EXPECT_TRUE(test::waitUntil([&] { return button.currentVisual() == cyan && button.contentOpacity() == 0.45; }));
}

TEST(PowerButton, render_showsEachStateInItsColour)
{
    const struct
    {
        const char* name;
        ConnectionState status;
        bool disconnecting;
        bool disabled;
        VisualState colour;
        bool pulses;
        // 255 at full opacity and 0.45 * 255, about 115, when dimmed. The disabled button with a
        // stop running keeps 255. The glyph check below uses half of this value, so it follows the
        // dimming.
        int borderAlpha;
    } cases[] = {
        { "disconnected", ConnectionState::disconnected, false, false, grey, false, 255 },
        { "disconnected-disabled", ConnectionState::disconnected, false, true, grey, false, 115 },
        { "connecting", ConnectionState::connecting, false, false, amber, true, 255 },
        { "connected", ConnectionState::connected, false, false, cyan, true, 255 },
        { "disconnecting-disabled", ConnectionState::connected, true, true, amber, true, 255 },
        { "error", ConnectionState::error, false, false, grey, true, 255 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PowerButton button(c.status, c.disconnecting, c.disabled);
        button.resize(button.sizeHint());
        const QImage image = test::render(button, QStringLiteral("power-button-%1").arg(c.name));
        const QRectF square = button.squareRect();
        const int cx = int(square.center().x());
        const int cy = int(square.center().y());
        const qreal d = button.diameter();

        // The border inside the disc's edge, in the state colour.
        const QColor border = test::pixel(image, cx, int(square.top()) + 1);
        EXPECT_TRUE(test::near(border, colourOf(c.colour), 12)) << border.name().toStdString();
        EXPECT_NEAR(border.alpha(), c.borderAlpha, 12);

        // The glyph in the middle of the disc.
        EXPECT_GT(
            test::countNear(image, QRect(cx - 30, cy - 30, 60, 60), colourOf(c.colour), c.borderAlpha / 2, 30), 60);

        // The outermost pulse ring at phase 0 sits at 1.153 D, outside the aura.
        const QColor ring = test::pixel(image, int(std::round(cx - d * (0.82 + 1.0 / 3) / 2)), cy);
        // At phase 0 the outermost ring has an opacity of 0.38 / 3, about 32 of 255. The limits of
        // 15 and 5 tell such a faint ring from none.
        if (c.pulses)
            EXPECT_GT(ring.alpha(), 15);
        else
            EXPECT_LT(ring.alpha(), 5);

        // Just outside the disc: a coloured glow when lit, a faint grey ring otherwise.
        const QColor halo = test::pixel(image, cx, int(square.top()) - 4);
        // An error has rings but no glow, so this choice follows the glow and not `pulses`.
        if (c.colour.glow > 0) {
            EXPECT_GT(halo.alpha(), 60);
            EXPECT_TRUE(test::near(halo, colourOf(c.colour), 40)) << halo.name().toStdString();
        } else {
            EXPECT_LT(halo.alpha(), 90);
        }
    }
}

TEST(PowerButton, pulseLoopRunsWhileOnScreen)
{
    PowerButton button(ConnectionState::connecting, false, false);
    // The phase rests at 0 until the button is shown, although the state already has rings.
    EXPECT_EQ(button.pulsePhase(), 0);
    button.show();
    EXPECT_TRUE(test::waitUntil([&] { return button.pulsePhase() > 0.05; }));
    // Hiding stops the loop and puts the phase back to 0 at once, so there is no wait here.
    button.hide();
    EXPECT_EQ(button.pulsePhase(), 0);
}

// Nothing moves on a disconnected button, so nothing may ask for frames; connecting brings the rings back.
TEST(PowerButton, aDisconnectedButtonOnScreenRunsNoAnimation)
{
    PowerButton button(ConnectionState::disconnected, false, false);
    button.show();
    // Counts running animations and active timers among the button's child objects at any depth,
    // so a loop driven by either kind is found.
    const auto running = [&] {
        const auto animations = button.findChildren<QAbstractAnimation*>();
        const auto timers = button.findChildren<QTimer*>();
        return std::count_if(animations.begin(), animations.end(), [](const QAbstractAnimation* animation) {
            return animation->state() == QAbstractAnimation::Running;
        }) + std::count_if(timers.begin(), timers.end(), [](const QTimer* timer) { return timer->isActive(); });
    };
    EXPECT_EQ(running(), 0);
    button.setInputs(ConnectionState::connecting, false, false);
    // Shows that the loop starts on a button that was already on screen, not just when it is
    // shown.
    EXPECT_TRUE(test::waitUntil([&] { return button.pulsePhase() > 0.05; }));
    button.setInputs(ConnectionState::disconnected, false, false);
    // The change of state is itself animated, so the count reaches 0 only after that has run out.
    EXPECT_TRUE(test::waitUntil([&] { return running() == 0; }));
}
