#pragma once
// Runs are posted with their recordings, and the back-end re-simulates each one before it counts
// on the board. What a run starts from (the gameplay stream's state, the vehicle and its stats, the
// gems, the tutorial, the clock) is taken as its scene starts to load; at its end the run becomes a
// post that goes first into the store's queue and then to the back-end, oldest first, one at a
// time. A post that gets no answer (offline, a server error, a process killed mid-post) stays queued
// and goes again at the next start or the next answer from the back-end; the run's own key makes a
// second delivery of one post the same run, never a second one.
#include <functional>
#include <optional>
#include <string>

#include "platform/backend/backend.h"
#include "platform/core/object.h"
#include "platform/store/setting.h"

namespace kv {

// The posts not yet answered, a JSON list of bodies, oldest first.
inline constexpr StringSetting queuedRuns{"queuedRuns", "[]"};
// The most runs kept waiting; a run past it is logged and not kept.
inline constexpr int maxQueuedRuns = 32;

// As the run scene starts to load: begins the run's recording.
void beginRunRecording();
// At the run's end: turns the recording into a post of `distance` and queues it. Returns the run's
// key, or nullopt when no run was being recorded.
std::optional<std::string> finishRunRecording(int distance);

class RunUploads {
public:
    // Posts the oldest queued run, unless one is on its way or no login has succeeded; each answered
    // post leads to the next. `onAnswer` hears of every run the back-end answers (it may be a run of
    // an earlier session).
    void flush();
    std::function<void(const std::string& runKey, const PostRunResult&)> onAnswer;
    bool posting() const { return posting_; }
    int queued() const;

private:
    void answered(const std::string& runKey, const PostRunResult* result, const BackendError* error);
    bool posting_ = false;
    Object anchor_;  // the posts belong to the queue, not to the scene that ended the run
};

RunUploads& runUploads();

}  // namespace kv
