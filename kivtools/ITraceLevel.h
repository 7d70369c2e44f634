#pragma once
// A trace sink with a level filter: the trace files and the console echo.

class ITraceLevel {
public:
    virtual ~ITraceLevel() = default;
    // Lines whose level is above this one are dropped; 0 drops every line.
    virtual void SetTraceLevel(int level) = 0;
    virtual void GetTraceLevel(int& level) const = 0;
};
