#pragma once
#include <functional>
#include <string_view>

#include "engine/runtime.h"

namespace shiftrace {

// The game's scenes; each value is also the scene's build index.
enum class Scenes { Splash = 0, UI = 1, Gameplay = 2, Meta = 3 };

// "Splash", "UI", "Gameplay", "Meta" (the names scripts and the trace use); "" for other values.
std::string_view SceneName(Scenes scene);

// Adds content to one scene. Builders run every time the scene loads, inside the engine's build scope (so
// components wake once the whole scene exists), after the flow's own objects of that scene and in the order
// they were added. Per process: call from RegisterGameContent or from a subsystem's registration function.
using SceneBuilder = std::function<void(engine::Runtime&)>;
void AddSceneBuilder(Scenes scene, SceneBuilder builder);
// Whether any subsystem adds content to the scene (a scene without any loads empty).
bool HasSceneBuilders(Scenes scene);

// Registers the four scenes with the engine. Builders added later still run (they are looked up per load).
void RegisterGameScenes(engine::Runtime& rt);

}  // namespace shiftrace
