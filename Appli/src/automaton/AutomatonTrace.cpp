/*
 * Formats text for the automatons' trace, passes it to CTrace, and checks that required components
 * are present.
 */
#include "Appli/src/automaton/AutomatonTrace.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "kivtools/CTrace.h"

void CTraceLines::Line(int level, const std::string& text) { m_trace.Trace(level, 0, __FILE__, __LINE__, "%s", text); }

std::string AutomatonText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up its argument list, so it works on a copy and leaves the original
    // for the writing pass.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<std::size_t>(length));
    }
    va_end(args);
    return text;
}

// Stops at the first absent component, traces its line and returns 5; later ones go unreported.
int CheckRequiredComponents(std::initializer_list<std::pair<bool, const char*>> required, IAutomatonTrace* trace) {
    for (const auto& [present, line] : required) {
        if (present) continue;
        if (trace != nullptr) trace->Line(CTrace::kError, line);
        return 5;
    }
    return 0;
}
