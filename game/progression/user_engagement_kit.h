#pragma once
// The reward claim toolkit in one include.
#include "game/progression/reward.h"
#include "game/progression/reward_burst_animation.h"
#include "game/progression/reward_claim_animation.h"
#include "game/progression/rotate_around_alternate.h"
