/*
 * Maps each host command code to a small captureless lambda that decodes the raw parameter block
 * and calls the matching peripheral method. A lookup by code yields a row, whose other fields tell
 * the dispatch how to trace the command, how many bytes to copy and on which thread to run it. The
 * lambda then reads its arguments through the three decoders below, which turn a null block into
 * zero, false or empty text. The table is constant and holds no state of its own. A new command
 * needs only a row here, provided its block size matches what its lambda reads.
 */
#include "rororoduz/src/fiduciaryperiph/RororoduzCommandTable.h"

#include <cstring>
#include <string>

#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "Services/Inta/CashCodes.h"

namespace rororoduz {
namespace {

using P = CRororoduzPeriph;
using B = const void*;
// Short names keep each row on one line. For a Queued row the block size must cover everything the
// lambda reads, since only that many bytes are copied: CMD_MOVE_COINS_INTO_BOX reads words 0 and
// 1, hence 8, and CMD_ACCEPT_PAYMENT reads words 0 to 2, hence 12.
constexpr ECommandRuns kCaller = ECommandRuns::Caller;
constexpr ECommandRuns kQueued = ECommandRuns::Queued;

// Reads the 32-bit value at position index, in the machine's own byte order. Word(b, 2) takes
// bytes 8 to 11, so a non-null block must hold at least (index + 1) * 4 bytes; the length is not
// known here.
std::uint32_t Word(B block, std::size_t index) {
    std::uint32_t value = 0;
    // Copying byte by byte avoids an unaligned read, as the block comes as an untyped pointer with
    // no promised alignment.
    if (block) std::memcpy(&value, static_cast<const std::uint8_t*>(block) + index * sizeof value, sizeof value);
    return value;
}

// Looks at the first byte only, which is why rows using it have a block size of 1; 1 and 255 both
// give true. CMD_START_ESCROW differs: its flag is a full 32-bit word compared with zero.
bool Flag(B block) { return block && *static_cast<const std::uint8_t*>(block) != 0; }

// The text must end with a zero byte, because its length is found by scanning. Its only user,
// CMD_RESET_MAINTENANCE_COUNTERS, declares block size 0 and runs on the caller's thread, where the
// host's block can still be read. Moving that row to Queued would need a real size, or the text
// would not be copied.
std::string Text(B block) { return block ? std::string(static_cast<const char*>(block)) : std::string(); }

// clang-format off
constexpr CommandRow kCommands[] = {
    {cash::CMD_RESET_MAINTENANCE_COUNTERS, nullptr, 0, kCaller, [](P& p, B b) { return p.TreatResetMaintenanceCounters(Text(b)); }},
    {cash::CMD_ACCEPT_EXTRACTION, nullptr, 0, kCaller, [](P& p, B) { return p.TreatAcceptExtraction(); }},
    {cash::CMD_ACCEPT_PAYMENT, "EXEC_AC_ACCEPTPAYMENT", 12, kQueued, [](P& p, B b) { return p.TreatAcceptPayment(Word(b, 0), Word(b, 1), Word(b, 2)); }},
    {cash::CMD_DENY_EXTRACTION, nullptr, 0, kCaller, [](P& p, B) { return p.TreatDenyExtraction(); }},
    {cash::CMD_DENY_PAYMENT, nullptr, 8, kCaller, [](P& p, B b) { return p.TreatDenyPayment(Word(b, 0), Word(b, 1)); }},
    {cash::CMD_ENCASH, "EXEC_AC_ENCASH", 0, kQueued, [](P& p, B) { return p.TreatEncash(); }},
    {cash::CMD_PAYBACK, "EXEC_AC_PAYBACK", 0, kQueued, [](P& p, B) { return p.TreatPayBack(); }},
    {cash::CMD_REFUND, "EXEC_AC_REFUND", 4, kQueued, [](P& p, B b) { return p.TreatRefund(Word(b, 0)); }},
    {cash::CMD_SUPERVISE, "EXEC_AC_SUPERVISE", 1, kQueued, [](P& p, B b) { return p.TreatSuperviseHoppers(Flag(b)); }},
    {cash::CMD_GET_PAYMENT_MEANS, "EXEC_AC_GETPAYMENTMEANS", 4, kQueued, [](P& p, B b) { return p.TreatGetPaymentMeans(Word(b, 0)); }},
    {cash::CMD_GET_MODULE_STATUS, "EXEC_AC_GETMODULESTATUS", 4, kQueued, [](P& p, B b) { return p.TreatGetPeripheralModuleStatus(Word(b, 0)); }},
    {cash::CMD_COUNT_COIN_DRUMS, "EXEC_AC_COUNTCOINDRUMS", 0, kQueued, [](P& p, B) { return p.TreatCountCoinDrums(); }},
    {cash::CMD_DRUMS_FILLING, "EXEC_AC_DRUMS_FILLING", 0, kQueued, [](P& p, B) { return p.TreatDrumsFilling(); }},
    {cash::CMD_STOP_DRUMS_FILLING, "EXEC_AC_STOP_DRUMS_FILLING", 0, kQueued, [](P& p, B) { return p.TreatStopDrumsFilling(); }},
    {cash::CMD_REINIT_CHS, nullptr, 0, kCaller, [](P& p, B) { return p.TreatReInitChs(); }},
    {cash::CMD_TEST_COIN, "EXEC_AC_TESTCOIN", 0, kQueued, [](P& p, B) { return p.TreatTestCoinAcceptor(); }},
    {cash::CMD_TEST_BNA, "EXEC_AC_TESTBNA", 0, kQueued, [](P& p, B) { return p.TreatTestBanknote(); }},
    {cash::CMD_CLOSE_ESCROW, "EXEC_AC_CLOSE_ESCROW", 1, kQueued, [](P& p, B b) { return p.TreatMaintenanceCloseEscrow(Flag(b)); }},
    {cash::CMD_CLOSE_ACCEPTOR, "EXEC_AC_CLOSE_ACCEPTOR", 0, kQueued, [](P& p, B) { return p.TreatMaintenanceCloseAcceptor(); }},
    {cash::CMD_MONEY_AT_OUTLET, "EXEC_AC_MONEY_OUT_OUTLET", 1, kQueued, [](P& p, B b) { return p.TreatMoneyatOutlet(Flag(b)); }},
    {cash::CMD_MOVE_COINS_INTO_BOX, "EXEC_AC_MOVE_INTO_BOX", 8, kQueued, [](P& p, B b) { return p.TreatMoveIntoBox(Word(b, 0), Word(b, 1)); }},
    {cash::CMD_BNA_START_INSERTION, "EXEC_AC_BNA_START_INSERTION", 0, kQueued, [](P& p, B) { return p.TreatBnaStartInsersion(); }},
    {cash::CMD_INTAKE, "EXEC_AC_INTAKE", 0, kQueued, [](P& p, B) { return p.TreatIntake(); }},
    {cash::CMD_OPEN_COIN_ACCEPTOR, "EXEC_AC_OPENCOINACCEPTOR", 0, kQueued, [](P& p, B) { return p.TreatOpenCoinAcceptor(); }},
    {cash::CMD_BNA_RESET, "EXEC_BNA_RESET", 0, kQueued, [](P& p, B) { return p.TreatBNA_Maint_Reset(); }},
    {cash::CMD_BNA_CASHIN_START, "EXEC_BNA_CASHINSTART", 0, kQueued, [](P& p, B) { return p.TreatBNA_Maint_CashInStart(); }},
    {cash::CMD_BNA_CASHIN_END, "EXEC_BNA_CASHINEND", 0, kQueued, [](P& p, B) { return p.TreatBNA_Maint_CashInEnd(); }},
    {cash::CMD_BNA_CASHIN, "EXEC_BNA_CASHIN", 0, kQueued, [](P& p, B) { return p.TreatBNA_Maint_CashIn(); }},
    {cash::CMD_BNA_CANCEL, "EXEC_BNA_CANCEL", 0, kQueued, [](P& p, B) { return p.TreatBNA_Maint_Cancel(); }},
    {cash::CMD_BNA_RETRACT, "EXEC_BNA_RETRACT", 0, kQueued, [](P& p, B) { return p.TreatBNA_Maint_Retrack(); }},
    {cash::CMD_BNA_RETURN, "EXEC_BNA_RETURN", 0, kQueued, [](P& p, B) { return p.TreatBNA_Maint_CashInRollback(); }},
    {cash::CMD_BNA_VERSION, "EXEC_BNA_MAINT_VERSION", 0, kCaller, [](P& p, B) { return p.TreatBNA_GetVersion(); }},
    {cash::CMD_BILLDISP_DISPENSE, "EXEC_BILLDISP_DISPENSE_BILL", 4, kQueued, [](P& p, B b) { return p.TreatBillDisp_Maint_Dispense(Word(b, 0)); }},
    {cash::CMD_BILLDISP_RESET, "EXEC_BILLDISP_RESET", 0, kQueued, [](P& p, B) { return p.TreatBillDisp_Maint_Reset(); }},
    {cash::CMD_BILLDISP_VERSION, "EXEC_BILLDISP_VERSION", 0, kCaller, [](P& p, B) { return p.TreatBillDisp_GetVersion(); }},
    {cash::CMD_DIO_VERSION, "EXEC_DIO_GET_VERSION", 0, kCaller, [](P& p, B) { return p.TreatDIO_GetVersion(); }},
    {cash::CMD_TAG_CONTROLLER_VERSION, nullptr, 0, kCaller, [](P& p, B) { return p.TreatTagController_GetVersion(); }},
    {cash::CMD_INITIALIZATION, "EXEC_AC_INITIALIZATION", 0, kCaller, [](P& p, B) { return p.TreatInitialization(); }},
    {cash::CMD_SINGLEFUNC_REINIT, "EXEC_AC_SINGLEFUNC_REINIT", 0, kQueued, [](P& p, B) { return p.TestSingleFuncReInit(); }},
    {cash::CMD_SINGLEFUNC_CLOSE_ESCROW, "EXEC_AC_SINGLEFUNC_CLOSE_ESCROW", 0, kQueued, [](P& p, B) { return p.TestSingleFuncCloseEscrow(); }},
    {cash::CMD_SINGLEFUNC_PAY_BACK, "EXEC_AC_SINGLEFUNC_PAY_BACK", 0, kQueued, [](P& p, B) { return p.TreatSingleFuncPayBack(); }},
    {cash::CMD_SINGLEFUNC_EN_CASH, "EXEC_AC_SINGLEFUNC_EN_CASH", 0, kQueued, [](P& p, B) { return p.TreatSingleFuncEnCash(); }},
    {cash::CMD_SINGLEFUNC_GET_VERSION, "EXEC_AC_SINGLEFUNC_GET_VERSION_NUMBER", 0, kQueued, [](P& p, B) { return p.TreatSingleFuncGetVersionNumber(); }},
    {cash::CMD_PREPARE_REFUND, "EXEC_AC_PREPARE_REFUND", 4, kQueued, [](P& p, B b) { return p.TreatPrepareRefund(Word(b, 0)); }},
    {cash::CMD_RELEASE_REFUND, "EXEC_AC_RELEASE_REFUND", 0, kQueued, [](P& p, B) { return p.TreatReleaseRefundMoney(); }},
    {cash::CMD_GET_VERSION_ALL, "EXEC_AC_GET_VERSION_ALL", 0, kQueued, [](P& p, B) { return p.TreatGetVersionAll(); }},
    {cash::CMD_START_ESCROW, "EXEC_AC_START_ESCROW", 4, kQueued, [](P& p, B b) { return p.TreatSettleStartEscrow(Word(b, 0) != 0); }},
};
// clang-format on

}  // namespace

// The span views a constant array with static storage, so it stays valid for the whole run and
// nothing has to be freed.
std::span<const CommandRow> CommandTable() { return kCommands; }

// Scans from the top and returns the first match, so row order has no meaning unless two rows
// share a code; the later one would then never be reached. The pointer refers into the static
// table and must not be deleted.
const CommandRow* FindCommand(std::uint32_t code) {
    for (const CommandRow& row : kCommands) {
        // Row codes are signed and host codes unsigned; the cast makes both sides the same type
        // before comparing.
        if (static_cast<std::uint32_t>(row.code) == code) return &row;
    }
    return nullptr;
}

}  // namespace rororoduz
