#pragma once

namespace engine {
class Runtime;
}

namespace shiftrace {

class UIManager;

// The UI scene's screens (menu, gameplay panel with progress bar and boosters, finishing position, reward
// box screen, level-complete panel, reward animator) wired to a UIManager. Call inside a build scope (the
// scene builder does).
UIManager* BuildGameUi(engine::Runtime& rt);

// Adds the game UI to the UI scene's builders and the camera shake to the race camera (once per process).
void RegisterGameUiContent(engine::Runtime& rt);

}  // namespace shiftrace
