#pragma once

#include <QString>

#include <optional>

namespace zarvo {

// What the assistant is doing, in the order idle, thinking, writing.
enum class OssiaState { idle, thinking, writing };

QString ossiaPictureName(OssiaState state);

// Where the mark sits against its resting place: points right and down, degrees clockwise.
struct OssiaMarkPose
{
    qreal dx = 0;
    qreal dy = 0;
    qreal degrees = 0;

    bool operator==(const OssiaMarkPose&) const = default;
};

// The pose at `progress` (0 resting, 1 the far end of the movement) of the state's movement.
OssiaMarkPose ossiaMarkPose(OssiaState state, qreal progress);

// One way of the back-and-forth movement in milliseconds; none when the mark stands still.
std::optional<int> ossiaMarkStrokeMs(OssiaState state, bool reduceMotion);

// The pose shown without movement: the far end under reduced motion, else the resting place.
OssiaMarkPose ossiaMarkStillPose(OssiaState state, bool reduceMotion);

// Reduced motion: ZARVO_REDUCE_MOTION ("1"/"true" or "0"/"false") when set, else the desktop's
// enable-animations setting when there is one, else full motion.
bool ossiaReduceMotion(const std::optional<QString>& environment, std::optional<bool> enableAnimations);
// The environment variable's answer alone; none when unset or unreadable.
std::optional<bool> ossiaReduceMotionChoice(const std::optional<QString>& environment);

} // namespace zarvo
