/*
 * Lights the icons of keys already held, then the next one, whose index Startup leaves in
 * KeytoShow for ShowKey.
 */
#include "game/race/key_pick_screen_anim_helper.h"

namespace shiftrace {

void KeyPickScreenAnimHelper::Startup(int TotalKeysAlreadyHave) {
    int n = TotalKeysAlreadyHave;
    const int lastIndex = static_cast<int>(KeyObjects.size()) - 1;
    // With three icons, a count of 3 becomes 2, keeping the last icon for ShowKey.
    if (n > lastIndex) n = 2;
    KeytoShow = n;
    for (int i = 0; i < static_cast<int>(KeyObjects.size()); ++i)
        if (engine::GameObject* icon = KeyObjects[static_cast<std::size_t>(i)].Get()) icon->SetActive(i < n);
    gameObject().SetActive(true);
}

void KeyPickScreenAnimHelper::ShowKey() {
    if (KeytoShow < 0 || KeytoShow >= static_cast<int>(KeyObjects.size())) return;
    if (engine::GameObject* icon = KeyObjects[static_cast<std::size_t>(KeytoShow)].Get()) icon->SetActive(true);
}

}  // namespace shiftrace
