/*
 * Runs one driver command from precondition check to result code. RunCommand calls Check, lets
 * SendCommand repeat the send through CallWhileBusy up to the limit of the command's retry rule,
 * then has CheckIntaResult trace and translate the answer. An operation with work of its own
 * between these steps calls them separately.
 */
#pragma once
// The command frame of the dispenser operations: the retry rules and the
// interpretation of the last driver result.
#include <string>

#include "kivtools/CTrace.h"
#include "Services/mediadispenser/CMediaDispenser.h"

template <class Send>
std::uint32_t CMediaDispenser::SendCommand(const SCommand& command, Send&& send) {
    int sends = 0;
    auto once = [&] {
        // A negative code leaves m_currentCommand at the previous command.
        if (command.code >= 0) m_currentCommand = command.code;
        ++sends;
        return static_cast<std::uint32_t>(send());
    };
    int maxSends = 1;
    bool warn = false;
    switch (command.retry) {
        case ERetry::Limit:
            maxSends = GetBusyRetryLimit();
            warn = true;
            break;
        case ERetry::Thirty:
            maxSends = 31;
            break;
        case ERetry::Ten:
            maxSends = 10;
            warn = true;
            break;
        case ERetry::Once:
            break;
    }
    const std::uint32_t result = CallWhileBusy(once, maxSends);
    // Repeats, not sends, are reported: four sends give "busy 3x times". Thirty and Once leave
    // warn false, so their repeats go untraced.
    if (warn && sends > 1 && command.busyWord != nullptr) {
        GetTrace()->Trace(CTrace::kWarning, 0, __FILE__, __LINE__,
                          (std::string("In ") + (command.busyName ? command.busyName : command.name) + "() - " +
                           command.busyWord + " was busy %dx times")
                              .c_str(),
                          sends - 1);
    }
    return result;
}

template <class Send>
int CMediaDispenser::RunCommand(const SCommand& command, Send&& send, std::string endText) {
    if (const int failed = Check(command); failed != kDone) return failed;
    const std::uint32_t result = SendCommand(command, send);
    return CheckIntaResult(endText.empty() ? std::string("End of ") + command.name + "()" : endText, result);
}
