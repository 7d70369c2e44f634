/*
 * Turns a driver library's log call into one trace line: Log enters the service through the link,
 * Message builds the text, and the service's own trace writes it.
 */
#include "Services/framework/CDmLog.h"

#include "kivtools/CTrace.h"
#include "Services/framework/CIntaOwnerLink.h"
#include "Services/framework/IIntaOwner.h"
#include "Services/framework/IntaText.h"

std::string CDmLog::Message(const std::string& package, const std::string& component, const std::string& key,
                            const std::string& text) {
    using intatext::Cut;
    // Each part is cut by itself, so a long package cannot push out the log text; the longest line
    // is 4 * 2047 + 13 = 8201 characters.
    return Cut(package, kMaxPart) + "-" + Cut(component, kMaxPart) + " Key: " + Cut(key, kMaxPart) +
           " Log: " + Cut(text, kMaxPart);
}

std::uint32_t CDmLog::Log(const std::string& package, const std::string& component, const std::string& key,
                          const std::string& text, const std::string& sourceFile, const std::int32_t* line,
                          const std::int32_t* value) {
    // Every buffer is the call's own; the trace serialises its lines.
    const auto call = m_owner.Enter("Log");
    CTrace* trace = call.Owner() ? call.Owner()->GetTrace() : nullptr;
    // The line is lost when the link drops the call or the service has no trace.
    if (!trace) return 0;
    const std::string file = intatext::Cut(sourceFile, kMaxPart);
    trace->Printf(Message(package, component, key, text), value ? *value : 0, file.c_str(), line ? *line : 0);
    return 0;
}
