#pragma once
// The interface of the application's automatons and sub-automatons, in slot
// order. The start operations not implemented answer 5 (failed).
#include "KivCore/Modes.h"

class CKIVEvent;

// Result codes of automaton operations, handlers and entries.
inline constexpr int AUTOMATON_OK = 0;
inline constexpr int AUTOMATON_FAILED = 5;
inline constexpr int AUTOMATON_NEXT_STATE = 77;

// User types of the automatons' automatic events to the application component.
inline constexpr short AUTOMATON_EVT_USERTYPE_END_OF_INTERVENTION = 10;
inline constexpr short AUTOMATON_EVT_USERTYPE_DEGRADED_IDENTIFICATION_FAILED = 11;

class ISubAutomaton {
public:
    virtual ~ISubAutomaton() = default;
    virtual int Activate() = 0;
    virtual int StartSelection() { return AUTOMATON_FAILED; }
    virtual int StartReplacement() { return AUTOMATON_FAILED; }
    virtual int StartPreSalesSelection() { return AUTOMATON_FAILED; }
    virtual int StartPayment() { return AUTOMATON_FAILED; }
    virtual int StartDistribution() { return AUTOMATON_FAILED; }
    virtual int StartRefund() { return AUTOMATON_FAILED; }
    virtual int StartPayback() { return AUTOMATON_FAILED; }
    virtual int StartRefundDeposit() { return AUTOMATON_FAILED; }
    virtual int ForwardEvent(const CKIVEvent& event) = 0;
    virtual bool IsActiveTransaction() = 0;
    virtual int SetNewMode(EMode mode) = 0;
    virtual int UpdateTagOnDoorOpened() { return AUTOMATON_FAILED; }
};
