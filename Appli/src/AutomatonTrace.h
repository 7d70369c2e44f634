#pragma once
// Where the automatons and the sale's records write their trace lines: a
// CTrace in the program, a recorder in tests.
#include <string>

class CTrace;

class IAutomatonTrace {
public:
    virtual ~IAutomatonTrace() = default;
    virtual void Line(int level, const std::string& text) = 0;
};

// Writes the lines into a CTrace (not owned).
class CTraceLines : public IAutomatonTrace {
public:
    explicit CTraceLines(CTrace& trace) : m_trace(trace) {}
    void Line(int level, const std::string& text) override;

private:
    CTrace& m_trace;
};

// printf-style text.
std::string AutomatonText(const char* format, ...) __attribute__((format(printf, 1, 2)));
