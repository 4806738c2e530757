#pragma once
#include "engine/object.h"

namespace shiftrace {

// A panel that pops in each time it shows: from a little smaller to its own scale with a slight overshoot, on
// real time so a paused race does not hold it. Hiding it mid-way snaps it to its own scale, so the next show
// starts from rest.
class PanelPopIn : public engine::Component {
  public:
    float fromScale = 0.85f;
    float seconds = 0.22f;

    void OnEnable() override;
    void OnDisable() override;
};

PanelPopIn* AddPanelPopIn(engine::GameObject& panel);

}  // namespace shiftrace
