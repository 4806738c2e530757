#pragma once
#include <string>

#include "engine/object.h"

namespace shiftrace::UserEngagementKit {

enum class RewardType { Cash = 0 };

// A reward that can claim itself with a multiplier. `probability` is a weight for pickers that draw rewards.
class Reward {
  public:
    virtual ~Reward() = default;

    std::string title = "Title";
    RewardType type = RewardType::Cash;
    std::string icon;        // sprite name
    std::string bundleIcon;  // sprite name
    int value = 1;
    int probability = 100;

    int Value() const { return value; }
    int Probability() const { return probability; }
    const std::string& Icon() const { return icon; }
    const std::string& BundleIcon() const { return bundleIcon; }

    // A cash reward pays multiplier x value and bursts it from `origin`, counting from the old balance to the
    // new one. Other types do nothing here.
    virtual void Claim(engine::Transform& origin, int multiplier);
};

}  // namespace shiftrace::UserEngagementKit
