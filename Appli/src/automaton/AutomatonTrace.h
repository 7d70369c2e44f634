#pragma once
// Where the automatons and the sale's records write their trace lines: a
// CTrace in the program, a recorder in tests.
#include <initializer_list>
#include <string>
#include <utility>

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

// The components an Activate needs, each with its line for when it is absent:
// the first absent one is traced at error level and the result is 5, else 0.
int CheckRequiredComponents(std::initializer_list<std::pair<bool, const char*>> required, IAutomatonTrace* trace);
