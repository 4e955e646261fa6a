/*
 * Holds the numbers behind the mark's movement as functions without state: which picture belongs
 * to a state, how far it moves and tilts, how long one way takes, and whether motion is reduced.
 * The still pose is the moving pose taken at one of its ends, so both use the same distances.
 */
#include "ZarvoClient/UI/Features/Assistant/OssiaMarkPose.h"

namespace zarvo {

namespace {
constexpr qreal thinkingRise = 3;
constexpr qreal thinkingTilt = -1.5;
constexpr qreal writingShift = 1.5;
constexpr int thinkingStrokeMs = 850;
constexpr int writingStrokeMs = 450;
} // namespace

QString ossiaPictureName(OssiaState state)
{
    switch (state) {
    case OssiaState::idle:
        return QStringLiteral("ossia_idle_transparent");
    case OssiaState::thinking:
        return QStringLiteral("ossia_thinking_transparent");
    case OssiaState::writing:
        return QStringLiteral("ossia_writing_transparent");
    }
    return {};
}

OssiaMarkPose ossiaMarkPose(OssiaState state, qreal progress)
{
    switch (state) {
    case OssiaState::idle:
        return {};
    case OssiaState::thinking:
        // Negative dy is up and negative degrees turn anticlockwise: progress 0.5 gives dy -1.5
        // and a tilt of -0.75.
        return { 0, -thinkingRise * progress, thinkingTilt * progress };
    case OssiaState::writing:
        return { writingShift * progress, 0, 0 };
    }
    return {};
}

std::optional<int> ossiaMarkStrokeMs(OssiaState state, bool reduceMotion)
{
    if (reduceMotion || state == OssiaState::idle)
        return std::nullopt;
    return state == OssiaState::thinking ? thinkingStrokeMs : writingStrokeMs;
}

OssiaMarkPose ossiaMarkStillPose(OssiaState state, bool reduceMotion)
{
    return ossiaMarkPose(state, reduceMotion ? 1 : 0);
}

std::optional<bool> ossiaReduceMotionChoice(const std::optional<QString>& environment)
{
    if (!environment)
        return std::nullopt;
    // Spaces and case don't matter, so " Yes " counts as yes. Other words give no answer, and the
    // caller moves on to the desktop setting.
    const QString value = environment->trimmed().toLower();
    if (value == u"1" || value == u"true" || value == u"yes")
        return true;
    if (value == u"0" || value == u"false" || value == u"no")
        return false;
    return std::nullopt;
}

bool ossiaReduceMotion(const std::optional<QString>& environment, std::optional<bool> enableAnimations)
{
    if (const auto choice = ossiaReduceMotionChoice(environment))
        return *choice;
    // An unknown desktop setting counts as full motion; only an explicit false reduces it.
    return enableAnimations.has_value() && !*enableAnimations;
}

} // namespace zarvo
