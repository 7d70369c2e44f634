#pragma once
// The steps of the cash peripheral that a step sink is told of, by value: which
// command went where and which of its checks ran, each with the thread that
// took it. The sink is told under the peripheral's locks, as the log tool is:
// it records and calls nothing back.
#include <cstdint>
#include <functional>
#include <thread>

enum class RororoduzStep {
    CommandPassed,          // the dispatch took a host command (value: its code)
    CommandHandedOver,      // a command was put in the slot for the main thread (value: its code)
    CommandRun,             // a command's handler of the table runs (value: its code)
    RefundPlanned,          // a change plan with notes and coins was computed (value: the amount)
    CoinChangeChecked,      // the coin change possibility was evaluated
    CoinModuleAnswered,     // a poll read the coin module's status
    CoinAutomatonNotified,  // the coin automaton reported (value: its EAutomatonNotification)
};

struct RororoduzStepNote {
    RororoduzStep step = RororoduzStep::CommandPassed;
    std::uint32_t value = 0;
    std::thread::id thread;
};

using RororoduzStepSink = std::function<void(const RororoduzStepNote&)>;
