#pragma once
// Where the user-interface link hands each answer it reads.

class IMMIResponse {
public:
    virtual ~IMMIResponse() = default;
    // One complete answer text; valid for the call only. Runs on the link's receive thread.
    virtual void MMIMessage(const char* text) = 0;
};
