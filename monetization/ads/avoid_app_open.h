#pragma once
#include "engine/object.h"

namespace Monetization::Runtime::Ads {

// Cancels the pending app-open-on-load at the user's first touch, for both networks. Once that touch has been
// seen, a guard placed in a later scene switches itself off as soon as it becomes active.
class AvoidAppOpen : public engine::Component {
public:
    // Still waiting for the first touch; true at process start, false for good after it.
    static bool flag();
    static void SetFlag(bool value);

    void Awake() override;
    void Update() override;
};

}  // namespace Monetization::Runtime::Ads
