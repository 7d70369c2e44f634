#pragma once
// What the application component and its sales ask of the add-value reader service.
#include <string>
#include <vector>

struct AddValueRequest;

class IApplicationAddValue {
public:
    virtual ~IApplicationAddValue() = default;
    virtual int EjectAddValueCard() = 0;
    virtual void StartPollingAddValue() = 0;
    virtual void StopPollingAddValue() = 0;
    // The card record with the amount to add; 0 when the command was taken, the end comes as an event.
    virtual int AddValue(const AddValueRequest* request) = 0;
    // The add-value receipt's lines, printed by the module.
    virtual void AddValueCommand5(const std::vector<std::string>& lines) = 0;
};
