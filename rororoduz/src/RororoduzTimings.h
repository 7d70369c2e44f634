#pragma once
// Every long wait of the cash library. The defaults are the machine's values;
// objects take a copy at construction, so tests pass short ones.
#include <chrono>

struct RororoduzTimings {
    using ms = std::chrono::milliseconds;

    ms handOver{10000};             // a command handed to the main thread
    ms poll{2000};                  // idle time of the main thread before it polls the devices
    ms coinModuleStartDelay{2000};  // before the coin module is initialised at start
    ms automatonAnswer{60000};      // an automaton's answer to a command handler
    ms refundStep{1200000};         // one step of a refund
    ms prepareRefund{120000};       // the payment automaton's answer to one attempt of a change prepare
    ms refundLock{10000};           // the refund-check lock, for the host's money-return question
    ms destruction{5000};           // the main thread's end when the peripheral is destroyed
    ms automatonStop{2000};         // an automaton thread's end after its quit message
    ms delayThreadAck{500};         // a delay thread's acknowledgement of a start or a stop
    ms teardown{5000};              // a delay thread's end at teardown
    ms boxIdRetry{300};             // between two reads of an inserted box's identifier
    ms singleFuncPause{2000};       // before a coin module single-function test
};
