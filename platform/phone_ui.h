#pragma once
#include <functional>
#include <string>

#include "engine/math.h"
#include "engine/ui.h"

// The look of the phone's own screens (its dialogs, the ad SDKs' screens): plain system cards, not the game's
// theme. Flat white surfaces with round corners, dark type, pill and text buttons in one accent colour, so
// they read as the phone's and never as part of the game. Sizes are in the caller's canvas units.
namespace platform::phone_ui {

inline constexpr engine::Color kSurface{1, 1, 1, 1};
inline constexpr engine::Color kSurfaceDim{0.95f, 0.95f, 0.96f, 1};
inline constexpr engine::Color kOnSurface{0.11f, 0.11f, 0.13f, 1};       // titles
inline constexpr engine::Color kOnSurfaceMuted{0.29f, 0.29f, 0.33f, 1};  // body copy
inline constexpr engine::Color kAccent{0.16f, 0.38f, 0.76f, 1};          // buttons, links
inline constexpr engine::Color kOnAccent{1, 1, 1, 1};
inline constexpr engine::Color kScrim{0, 0, 0, 0.5f};
inline constexpr engine::Color kAdBadge{0.98f, 0.76f, 0.2f, 1};  // the "Ad" label of ad views
// A face the renderer may draw in the phone's own sans serif rather than the game's display face.
inline constexpr const char* kSystemFont = "System";

// A flat box of `color` with round corners (`radius` units), at `position` from the parent's centre. The box
// itself is the returned image (taps stop on it); its corner pieces take no taps and draw before anything
// later added below it.
engine::Image* RoundedBox(engine::Transform& parent, std::string name, engine::Color color, engine::Vec2 size,
                          engine::Vec2 position, float radius);

// Dialog text in the phone's style: a title or body copy.
engine::Text* Title(engine::Transform& parent, std::string value, engine::Vec2 position, engine::Vec2 size,
                    int fontSize);
engine::Text* Body(engine::Transform& parent, std::string value, engine::Vec2 position, engine::Vec2 size,
                   int fontSize);

// A filled pill button (the dialog's main action) and a text button (a secondary one): a Button named
// `label` bound to `handler`, its own image see-through (the hit area), the face drawn by its children.
engine::Button* PillButton(engine::Transform& parent, std::string label, std::string handler,
                           engine::Vec2 position, engine::Vec2 size, int fontSize,
                           std::function<void()> onClick, engine::Color face = kAccent,
                           engine::Color text = kOnAccent);
engine::Button* TextButton(engine::Transform& parent, std::string label, std::string handler,
                           engine::Vec2 position, engine::Vec2 size, int fontSize,
                           std::function<void()> onClick);

}  // namespace platform::phone_ui
