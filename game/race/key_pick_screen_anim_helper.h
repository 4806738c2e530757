#pragma once
#include <vector>

#include "engine/object.h"

namespace shiftrace {

// The screen widget that shows the collected keys (three icons).
class KeyPickScreenAnimHelper : public engine::Component {
public:
    std::vector<engine::Ref<engine::GameObject>> KeyObjects;
    int KeytoShow = -1;

    // Shows the first `TotalKeysAlreadyHave` icons (at most up to the last but one) and the widget.
    void Startup(int TotalKeysAlreadyHave);
    // Shows the icon of the newly collected key; after Startup.
    void ShowKey();
};

}  // namespace shiftrace
