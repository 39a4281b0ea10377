#pragma once
// The lane runner: carries its object along the track (+z) at the follow speed and eases it sideways
// to the centre of the lane it is told to steer to.
//
// The runner owns x and z of the object's world position and nothing else: y, rotation and the rigid
// body's velocity belong to physics. It keeps its own track coordinates and writes them to the
// transform every frame, so sideways or forward drift of a rigid body (a ramp's forward kick, contact
// friction) never piles up; the physics layer teleports the body to the written transform before its
// next step and keeps its velocity.
#include "platform/anim/curve.h"
#include "platform/core/scene_object.h"

namespace kv {

class LaneRunner : public ComponentOf<LaneRunner> {
public:
    float followSpeed = 10;     // world units per second of game time along +z
    bool follow = true;         // while false the runner leaves the object where it is
    float laneSwitchSpeed = 5;  // lane changes per second: a move takes 1 / laneSwitchSpeed s; 0 holds x
    int laneCount = 3;
    int startLane = 2;  // lanes are numbered 1 (leftmost, most negative x) to laneCount
    float laneWidth = 5;
    float startHeight = 1;  // height above the track (top at y = 0) that resetToStart puts it at
    // Fraction of a lane move done (0 to 1) over the fraction of its time gone (0 to 1). Starts and
    // ends at rest, so the vehicle leans into and out of a lane change instead of snapping.
    AnimationCurve laneCurve = AnimationCurve::easeInOut(0, 0, 1, 1);

    // The lane steered to. A written value is kept inside 1..laneCount.
    int lane() const;
    void setLane(int lane);
    // Centre x of a lane; the lanes sit side by side, centred on x = 0.
    float laneCenterX(int lane) const;
    // A sideways move is under way (it may be paused while follow is false).
    bool changingLane() const { return progress_ < 1.0f; }

    // Back to the start lane at the beginning of the track (z = 0), startHeight above it, at rest.
    void resetToStart();
    // Takes the object's current x and z as the runner's own, after something else placed it. The
    // runner does this by itself at start and when it resumes after a pause (follow false); a move
    // toward the lane's centre follows if x is off it.
    void syncFromTransform();

    void awake() override;
    void start() override;
    void update() override;

private:
    int clampLane(int lane) const;
    void beginMove(int toLane);

    int lane_ = 0;         // 0 until written: reads as the start lane
    float x_ = 0, z_ = 0;  // the runner's own track coordinates
    float fromX_ = 0;      // where the current move began
    int movingTo_ = 0;     // lane of the current (or last) move
    float progress_ = 1;   // of the current move, 0 to 1
    bool wasFollowing_ = true;
};

}  // namespace kv
