// The command dispatch: the commands answered on the caller's thread, and the
// main thread's run of a queued command by its code, both read from the one
// command table.
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/fiduciaryperiph/RororoduzCommandTable.h"
#include "Services/Inta/EIntaResult.h"

namespace {

constexpr const char* kExecute = "TreatExecuteCmd";
constexpr const char* kAsync = "TreateAsycCmd";

}  // namespace

std::uint32_t CRororoduzPeriph::TreatExecuteCmd(std::uint32_t commandCode, const void* parameters, std::uint32_t) {
    Log(kExecute, "Begin", __FILE__, __LINE__);
    NoteStep(RororoduzStep::CommandPassed, commandCode);
    if (!AcceptsCommands()) return INTA_RESULT_NOT_STARTED;
    const rororoduz::CommandRow* row = rororoduz::FindCommand(commandCode);
    // A code no handler answers is refused here: queued, it would be answered 0 and never again.
    if (!row) {
        Log(kExecute, "Not Treat Cmd", __FILE__, __LINE__);
        return INTA_RESULT_PERIPHERAL_FAILURE;
    }
    if (row->runs == rororoduz::ECommandRuns::Queued) return HandOverAsyncCmd(commandCode, parameters);
    if (row->name) Log(kExecute, row->name, __FILE__, __LINE__);
    NoteStep(RororoduzStep::CommandRun, commandCode);
    return row->handler(*this, parameters);
}

std::uint32_t CRororoduzPeriph::TreateAsycCmd(std::uint32_t commandCode, std::unique_ptr<std::uint8_t[]> parameters) {
    Log(kAsync, "Begin", __FILE__, __LINE__);
    const rororoduz::CommandRow* row = rororoduz::FindCommand(commandCode);
    std::uint32_t result = INTA_RESULT_PERIPHERAL_FAILURE;
    if (row && row->runs == rororoduz::ECommandRuns::Queued) {
        if (row->name) Log(kAsync, row->name, __FILE__, __LINE__);
        NoteStep(RororoduzStep::CommandRun, commandCode);
        result = row->handler(*this, parameters.get());
    } else {
        Log(kAsync, "Not Treat Cmd", __FILE__, __LINE__);
    }
    Log(kAsync, "End", __FILE__, __LINE__);
    return result;
}
