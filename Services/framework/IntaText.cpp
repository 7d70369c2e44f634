/*
 * Cuts narrow texts at a byte length worked out from a UTF-16 limit, and formats numbers.
 */
#include "Services/framework/IntaText.h"

#include "kivtools/TraceText.h"

namespace intatext {

std::string Cut(std::string_view text, std::size_t maxChars) {
    return std::string(text.substr(0, tracetext::PrefixForUtf16Units(text, maxChars)));
}

std::string Decimal(long long value) { return std::to_string(value); }

}  // namespace intatext
