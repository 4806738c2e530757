#pragma once

namespace engine {
class Runtime;
}

namespace shiftrace {

// The start-up scene makes the persistent audio manager, vibration manager and rating component (once per
// process). Once per process, from the game's content registration.
void RegisterFeedbackContent(engine::Runtime& rt);

}  // namespace shiftrace
