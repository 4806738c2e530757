#pragma once

namespace engine {
class Runtime;
}

namespace shiftrace {

// The game's content for one process: its four scenes and what each subsystem adds to them, the level
// templates. Call once per process, before the first scene loads.
void RegisterGameContent(engine::Runtime& rt);

}  // namespace shiftrace
