#pragma once
// The cash peripheral's one command table: each host command's code, the
// EXEC_ name the dispatch traces, the size of its parameter block, where it
// runs and its handler. The dispatch and the hand-over read only this table.
#include <cstddef>
#include <cstdint>
#include <span>

class CRororoduzPeriph;

namespace rororoduz {

enum class ECommandRuns : std::uint8_t {
    Caller,  // answered on the caller's thread with the handler's result
    Queued,  // copied into the one-command slot and run by the main thread
};

struct CommandRow {
    std::int32_t code;
    const char* name;       // the EXEC_ name traced by the dispatch, or null
    std::size_t blockSize;  // parameter bytes (a queued command's copy); 0 for none
    ECommandRuns runs;
    std::uint32_t (*handler)(CRororoduzPeriph& periph, const void* block);
};

std::span<const CommandRow> CommandTable();
// The row of `code`; null for a code no handler answers.
const CommandRow* FindCommand(std::uint32_t code);

}  // namespace rororoduz
