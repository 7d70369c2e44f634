#pragma once
// One queued action on the tag of a managed box: the check of an inserted
// box, a tag test asked by the agent, or the automatic update of the tag.
#include <cstdint>

#include "Services/cash/RororoduzHopperInfo.h"

enum EHopperActionType : std::int32_t {
    ACTION_INSERTION = 0,
    ACTION_TEST_TAG = 1,
    ACTION_AUTOMATIC_UPDATE = 2,
};

enum EHopperActionState : std::int32_t {
    HOPPER_STATE_PENDING = 0,
    HOPPER_STATE_READ_TAG = 1,
    HOPPER_STATE_CONFIRM_DATA = 2,
    HOPPER_STATE_DISPLAY_INSERTION_FAILURE = 3,
    HOPPER_STATE_WRITE_TAG = 4,
    HOPPER_STATE_PUTINTOSERVICE = 5,
};

struct HopperAction {
    EHopperActionType type = ACTION_INSERTION;
    EHopperActionState state = HOPPER_STATE_PENDING;
    // The cash service's record of the box when the action was recorded, or zeros.
    RororoduzHopperInfo box{};
    // What the automaton shows for a confirmation or a failure.
    std::int32_t screenCode = 0;
    std::int32_t boxTextCode = 0;
    std::int32_t messageNumber = 0;
    std::int32_t displayKind = 0;

    // States 1 to 5: the action has started and not ended.
    bool InProgress() const { return state >= HOPPER_STATE_READ_TAG && state <= HOPPER_STATE_PUTINTOSERVICE; }
};

// "Insertion", "Tag Test", "Auto Update", or "No action" for another value.
const char* HopperActionTypeText(std::int32_t type);
// "ACTION_INSERTION", "ACTION_TEST_TAG", "ACTION_AUTOMATIC_UPDATE", or "UNKNOWN".
const char* HopperActionTypeName(std::int32_t type);
// The enumerator's name of a state, or "UNKNOWN".
const char* HopperActionStateName(std::int32_t state);
