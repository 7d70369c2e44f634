/*
 * Drives the ticketing core through TP_Run and carries out the page traffic it asks for on the
 * token. Each operation puts a command in the shared context, runs the core, and in the page
 * operations serves the BlockStates requests between runs until the core stops asking. Reads copy
 * one token answer into ReadImage; writes are gathered from WriteImage and sent only once the core
 * has finished. The refuse code travels back through resultCode, and exceptions are caught and
 * traced within the operations that run the core.
 */
#include "TpDll/CTpAutomaton.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Pause.h"
#include "TpDll/SamMac.h"
#include "TpDll/TpCodes.h"
#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/TpgContext.h"
#include "TpDll/TpParameterFiles.h"
#include "TpDll/TpResultNames.h"
#include "TpDll/tptables/TpTables.h"
#include "TpDll/TpToolTrace.h"
#include "TpDll/tpval/SimTrace.h"
#include "TpDll/tpval/TpCore.h"

// The token's last read answer: 16 pages of 4 bytes from page 0.
struct TokenAnswer {
    ApduBuffer data{};
    // Page numbers start at 0, so page 3 needs 16 bytes; an answer of 40 bytes holds pages 0 to 9.
    bool Holds(unsigned page) const { return data.Length >= (page + 1) * kPageBytes; }
};

namespace {

constexpr unsigned kTokenPages = 16;
constexpr unsigned kMacAttempts = 3;
constexpr unsigned kMaxPendingPages = 16;
constexpr unsigned kMacPage = 8;
constexpr unsigned kCommitField = 54;
constexpr unsigned kMacLowField = 159;
constexpr unsigned kMacHighField = 160;
constexpr auto kMacRetryPause = std::chrono::milliseconds(30);

// With these two results the core has not finished and expects to be run again on the same
// context.
bool AsksForBlocks(std::uint16_t result) { return result == CSC_BLOC_TO_RD_OR_WR || result == CSC_BLOC_TO_GO_ON; }

// Does not check the length of the answer: callers must ask Holds before passing true. With false
// the page is set to zeros.
void CopyPage(TpgContext& context, unsigned block, const TokenAnswer& answer, bool fromAnswer) {
    for (unsigned i = 0; i < kPageBytes; ++i) {
        context.ReadImage[block][i] = fromAnswer ? answer.data.Data[kPageBytes * block + i] : 0;
    }
}

void TracePage(ITpTool* tool, const TpgContext& context, unsigned block) {
    char bytes[64];
    std::snprintf(bytes, sizeof bytes, "  -> 0x%02x, 0x%02x, 0x%02x, 0x%02x ", context.ReadImage[block][0],
                  context.ReadImage[block][1], context.ReadImage[block][2], context.ReadImage[block][3]);
    TpTrace(tool, 4, std::string("In CardInformation() - --------> Nb Blocks' chuncks Read : ") + bytes,
            static_cast<std::int32_t>(block), __FILE__, __LINE__);
}

}  // namespace

// The writer is built from the codec that m_pApduCodec owns, so the class must declare that member
// before m_writer: members are initialised in the order of their declaration.
CTpAutomaton::CTpAutomaton(ITpTool* tool)
    : m_pTool(tool), m_pApduCodec(std::make_unique<ApduCodec>(tool)), m_simulation(tool), m_writer(*m_pApduCodec) {}

CTpAutomaton::~CTpAutomaton() = default;

void CTpAutomaton::LogResult(const char* operation, std::uint16_t result, std::uint16_t resultCode) const {
    TpTrace(m_pTool, 3, TpResultLine(operation, result, resultCode), result, __FILE__, __LINE__);
}

// Runs a command that needs a single call of the core. The result starts as PROCESS_NOK, so an
// exception is logged and returned as a failure, with *resultCode still holding what the caller
// put there.
bool CTpAutomaton::RunCommand(const char* operation, TpgContext* context, std::uint16_t* resultCode,
                              std::uint16_t command, std::uint16_t subCode) {
    bool success = false;
    std::uint16_t result = PROCESS_NOK;
    try {
        context->Command = command;
        context->SubCode = subCode;
        result = TP_Run(context);
        *resultCode = context->RefuseCode;
        success = result == PROCESS_OK || result == COMMAND_OK;
    } catch (...) {
        TpTrace(m_pTool, 1, std::string(operation) + "- exception met", *resultCode, __FILE__, __LINE__);
    }
    LogResult(operation, result, *resultCode);
    return success;
}

bool CTpAutomaton::InitializeTP(TpgContext* context, std::uint16_t* resultCode) {
    SIM_TraceInit("D:\\KIV\\log", "TT_Trace", 1, 60000, 2);
    return RunCommand("InitializeTP()", context, resultCode, TP_CMD_INIT, 0);
}

bool CTpAutomaton::CreateCard(TpgContext* context, std::uint16_t* resultCode) {
    bool success = false;
    std::uint16_t result = PROCESS_NOK;
    try {
        context->Command = TP_CMD_SALE;
        context->SubCode = 0;
        // The core is run again on the unchanged context as long as it answers
        // FIELD_DATA_TO_INPUT; the refuse code is taken after the last run only.
        do {
            result = TP_Run(context);
        } while (result == FIELD_DATA_TO_INPUT);
        *resultCode = context->RefuseCode;
        success = result == PROCESS_OK || result == COMMAND_OK;
    } catch (...) {
        TpTrace(m_pTool, 1, "CreateCard()- exception met", *resultCode, __FILE__, __LINE__);
    }
    LogResult("CreateCard()", result, *resultCode);
    return success;
}

// Callers must judge the outcome by *resultCode, since the return value is true whatever the core
// answered. The loop repeats the run while blocks are asked for, but exchanges no page with the
// token itself.
bool CTpAutomaton::Analysis(TpgContext* context, std::uint16_t* resultCode, bool*) {
    std::uint16_t result = PROCESS_NOK;
    try {
        context->Command = TP_CMD_PROCESS;
        TpTrace(m_pTool, 3, "CardInfo:----isReadingWritingOnTokenEnable", m_pTool->IsTokenWritingReading(), __FILE__,
                __LINE__);
        do {
            result = TP_Run(context);
            *resultCode = context->RefuseCode;
        } while (AsksForBlocks(result));
    } catch (...) {
        TpTrace(m_pTool, 1, "Analysis()- exception met", *resultCode, __FILE__, __LINE__);
    }
    LogResult("End of Analysis()", result, *resultCode);
    return true;
}

bool CTpAutomaton::ForceCheckCard() { return m_pTool != nullptr && m_pTool->ForceCheckCard(); }

// Alternates between running the core and filling the pages it requests, until it stops asking or
// a step fails. `ok` follows the token side and `result` the core side; the operation succeeds
// only when both are good.
bool CTpAutomaton::CardInformation(TpgContext* context, std::uint16_t* resultCode, bool* tokenRead) {
    bool ok = true;
    std::uint16_t result = PROCESS_NOK;
    try {
        // Cleaning applies to a real token only, and its outcome is dropped, so a failed cleaning
        // does not stop the read.
        if (m_pTool->IsCleanToken() && !m_pTool->IsTokenSimulation()) (void)m_writer.CleanToken();
        context->Command = TP_CMD_READ_WITH_CONTROLS;
        context->ReadStep = 1;
        const bool readEnabled = m_pTool->IsTokenWritingReading();
        TpTrace(m_pTool, 3, "CardInfo:----isReadingWritingOnTokenEnable", readEnabled, __FILE__, __LINE__);
        // One exchange brings all sixteen pages, so the token is read at the first request and
        // later requests are served from the same answer.
        bool firstRead = true;
        bool macVerified = false;
        int calls = 0;
        TokenAnswer answer;
        do {
            ++calls;
            result = TP_Run(context);
            *resultCode = context->RefuseCode;
            // Leaves with `ok` still true. CSC_READ_BLOC_OK also takes this way out, and the
            // return statement below counts it as a success.
            if (!AsksForBlocks(result) && result != COMMAND_OK && result != PROCESS_OK) break;
            if (m_pTool->IsTokenSimulation()) {
                ok = m_simulation.ReadOrWrite(*context, 0, false);
                // In a do-while loop this jumps to the condition, not to the top, so a failed
                // simulation still ends the loop.
                continue;
            }
            for (unsigned block = 0; block < kTokenPages && ok; ++block) {
                BlockState& state = context->BlockStates[block];
                // Only a request that has not been answered yet is served; setting the status
                // below keeps it from being served twice.
                if (state.ReadRequest == 1 && state.ReadStatus == 0) {
                    if (firstRead && readEnabled) {
                        ok = ReadToken(answer);
                        if (ok) firstRead = false;
                        if (tokenRead != nullptr) *tokenRead = ok;
                    }
                    // A short answer fails the pages it does not carry; nothing is copied past it.
                    const bool carried = !readEnabled || answer.Holds(block);
                    // With reading switched off the page is filled with zeros and still reported
                    // as read.
                    if (carried) CopyPage(*context, block, answer, readEnabled);
                    state.ReadRequest = 0;
                    // 1 means delivered and 2 failed. After a 40-byte answer page 12 gets 2 while
                    // `ok` stays true, so the core learns of the gap and decides how to go on.
                    state.ReadStatus = ok && carried ? 1 : 2;
                    TracePage(m_pTool, *context, block);
                } else if (context->EnableSamMac != 0) {
                    // With the SAM MAC in use, pages the core did not request are filled too,
                    // because CheckMac builds its command from the context afterwards. A page the
                    // answer does not hold becomes zeros.
                    CopyPage(*context, block, answer, answer.Holds(block));
                    TracePage(m_pTool, *context, block);
                }
            }
            // Placed after the page loop so that the images are filled before the check. Once
            // passed it is not repeated in later rounds; a failure ends the operation.
            if (ok && context->EnableSamMac != 0 && context->IsEnableCheckSam != 0 && !macVerified) {
                ok = CheckMac(*context);
                macVerified = ok;
            }
        } while (ok && AsksForBlocks(result));
        TpTrace(m_pTool, 4, "In CardInformation() - --------> Nb TT Call : ", calls, __FILE__, __LINE__);
    } catch (...) {
        ok = false;
        TpTrace(m_pTool, 1, "In CardInformation() - exception met", *resultCode, __FILE__, __LINE__);
    }
    LogResult("End of CardInformation()", result, *resultCode);
    return ok && (result == COMMAND_OK || result == PROCESS_OK || result == CSC_READ_BLOC_OK);
}

// Fills `answer` only on success; on failure its data stays as it was.
bool CTpAutomaton::ReadToken(TokenAnswer& answer) {
    // A read on an Ultralight token returns four pages from the one named, so these four starts
    // cover pages 0 to 15 in order. Page 9 then lies at byte 36.
    const PageList pages{{0, 4, 8, 12}, 4};
    ApduBuffer command{};
    if (!m_pApduCodec->EncodeReadCommand(pages, command)) {
        TpTrace(m_pTool, 1, "CardInformation() - Internal Error -> Could not Encode Read Command...", 0, __FILE__,
                __LINE__);
        return false;
    }
    ApduAnswer reply;
    if (!ExchangeApdu(
            m_pTool, command, reply,
            "Error while executing Smart ISO Cmd on INTA Driver ! -->CardInformation() - SmartISO() => Cmd = ")) {
        return false;
    }
    if (!m_pApduCodec->DecodeResponse(reply.Length, reply.Data, answer.data)) {
        TpTrace(m_pTool, 1, "CardInformation() - Could not Decode ADPU Response...", 0, __FILE__, __LINE__);
        return false;
    }
    return true;
}

// Makes one attempt, unlike GetMac. False covers both a failed exchange and an answer that does
// not confirm the MAC; the traces tell them apart.
bool CTpAutomaton::CheckMac(TpgContext& context) {
    const ApduBuffer command = BuildMacCheckCommand(context);
    TpTrace(m_pTool, 3, "Check mac Encode Data : " + TpHexBytes(command.Data, command.Length), 0, __FILE__, __LINE__);
    ApduAnswer reply;
    if (!ExchangeApdu(m_pTool, command, reply, "CardInformation Check Mac() - SmartISO() => Cmd = ")) return false;
    if (IsCheckAnswer(reply.Data, reply.Length)) {
        TpTrace(m_pTool, 3, "Check Sam success", 0, __FILE__, __LINE__);
        return true;
    }
    TpTrace(m_pTool, 1, "Check Sam Failed", 0, __FILE__, __LINE__);
    return false;
}

// Sends the same command up to three times until an answer carries a MAC. Its first four bytes
// become the content of page 8, and write order 1 makes AddContract collect that page in its first
// pass.
bool CTpAutomaton::GetMac(TpgContext& context) {
    const ApduBuffer command = BuildGetMacCommand(context);
    TpTrace(m_pTool, 3, "Encode Data : " + TpHexBytes(command.Data + kGetMacDataOffset, kGetMacDataSize), 0, __FILE__,
            __LINE__);
    for (unsigned attempt = 0; attempt < kMacAttempts; ++attempt) {
        ApduAnswer reply;
        // A failed exchange moves on to the next attempt at once; only an answer without a MAC
        // reaches the pause below.
        if (!ExchangeApdu(m_pTool, command, reply, "AddContract Get Mac() - SmartISO() => Cmd = ")) continue;
        if (IsMacAnswer(reply.Data, reply.Length)) {
            std::memcpy(context.WriteImage[kMacPage], reply.Data, kPageBytes);
            context.BlockStates[kMacPage].WriteOrder = 1;
            TpTrace(m_pTool, 3, "MAC Data : " + TpHexBytes(reply.Data, 16), 0, __FILE__, __LINE__);
            return true;
        }
        TpTrace(m_pTool, 3, "Get Mac Failed", 0, __FILE__, __LINE__);
        platform::Pause(kMacRetryPause, "Get Mac retry");
    }
    return false;
}

// Finds the page that must be written after the others so that the new data takes effect, or -1
// when the card is not an Ultralight, has no work area or the field has no block.
int CTpAutomaton::TokenCommitPage(const TpgContext& context) const {
    if (context.CardType != kTpCardUltralight || context.MediaWorkArea == nullptr) return -1;
    std::uint8_t logical = 0;
    if (!TP_FieldLogicalBlock(kCommitField, logical)) return -1;
    const MediaWorkArea& area = *context.MediaWorkArea;
    const std::uint8_t physical = TP_PhysicalBlockOf(context.CardType, area.BlockMapVersion, logical);
    // The mapped page counts only when it differs from the logical one and CurrentFat is 1. If
    // logical 10 maps to 13, the result is 13 with CurrentFat 1 and 10 otherwise.
    return physical != logical && area.CurrentFat == 1 ? physical : logical;
}

// Lists the blocks of the low and high MAC fields, in that order. Fields without a block are left
// out, and other card types get an empty list.
std::vector<int> CTpAutomaton::TokenMacPages(const TpgContext& context) const {
    std::vector<int> pages;
    if (context.CardType != kTpCardUltralight) return pages;
    for (const unsigned field : {kMacLowField, kMacHighField}) {
        std::uint8_t block = 0;
        if (TP_FieldLogicalBlock(field, block)) pages.push_back(block);
    }
    // GetMac puts its result in page 8, so that page must be among the closing ones even if
    // neither field lies there; the search avoids listing it twice.
    if (context.EnableSamMac != 0 && std::find(pages.begin(), pages.end(), int{kMacPage}) == pages.end())
        pages.push_back(kMacPage);
    return pages;
}

// Reads the token again and compares it byte by byte with what was to be written. A page beyond
// the end of the answer counts as not held.
bool CTpAutomaton::TokenHolds(const std::vector<PageWrite>& pages) {
    TokenAnswer answer;
    if (!ReadToken(answer)) return false;
    for (const PageWrite& page : pages) {
        if (!answer.Holds(page.Page) ||
            std::memcmp(answer.data.Data + kPageBytes * page.Page, page.Data, kPageBytes) != 0)
            return false;
    }
    TpTrace(m_pTool, 3, "In AddContract() - the token holds every page written",
            static_cast<std::int32_t>(pages.size()), __FILE__, __LINE__);
    return true;
}

// Works in two phases: the core is run until it has finished while its ordered pages pile up in
// `pending`, then the whole list goes to the token or the simulation. If the core stops halfway,
// no page has been sent.
bool CTpAutomaton::AddContract(TpgContext* context, std::uint16_t* resultCode, bool* written, bool blockCard) {
    bool ok = true;
    std::uint16_t result = PROCESS_NOK;
    try {
        const bool readEnabled = m_pTool->IsTokenWritingReading();
        TpTrace(m_pTool, 3, "AddContract:----isReadingWritingOnTokenEnable", readEnabled, __FILE__, __LINE__);
        context->Command = blockCard ? TP_CMD_BLOCK_CARD : TP_CMD_WRITE;
        if (blockCard) context->SubCode = 1;
        context->StepProcess = 10;
        const bool simulation = m_pTool->IsTokenSimulation();
        int commitPage = -1;
        std::vector<int> closing;  // the commit page, then the MAC: the pages written last
        std::vector<PageWrite> pending;
        bool macObtained = false;
        bool first = true;
        // Copies the four bytes now, because a later run of the core may change WriteImage.
        // Clearing the order keeps the page from being collected again unless the core orders it
        // anew; a 17th entry makes the operation fail.
        auto take = [&](unsigned block) {
            BlockState& state = context->BlockStates[block];
            if (pending.size() < kMaxPendingPages) {
                PageWrite page{state.WriteKind, static_cast<std::uint16_t>(block), {}};
                std::memcpy(page.Data, context->WriteImage[block], kPageBytes);
                pending.push_back(page);
            } else {
                ok = false;
            }
            state.WriteOrder = 0;
        };
        for (;;) {
            result = TP_Run(context);
            *resultCode = context->RefuseCode;
            if (result != CSC_BLOC_TO_RD_OR_WR && result != COMMAND_OK && result != PROCESS_OK) break;
            if (first) {
                // The layout in force is the core's once it ran on this context.
                first = false;
                commitPage = TokenCommitPage(*context);
                if (commitPage >= 0) closing.push_back(commitPage);
                for (const int page : TokenMacPages(*context))
                    if (page != commitPage) closing.push_back(page);
            }
            // Must come before the passes: GetMac marks page 8 with order 1, and the first pass of
            // this same round picks it up. Once obtained, the MAC is not requested again.
            if (context->EnableSamMac != 0 && !macObtained) {
                macObtained = GetMac(*context);
                ok = ok && macObtained;
            }
            // Orders 1 to 4 are served in ascending turn, and within one order by page number with
            // the commit page last. If pages 3, 5 and 9 all have order 1 and 3 is the commit page,
            // they are queued as 5, 9, 3.
            for (int pass = 1; pass <= 4 && ok; ++pass) {
                bool commitInPass = false;
                for (unsigned block = 0; block < kTokenPages && ok; ++block) {
                    if (context->BlockStates[block].WriteOrder != pass) continue;
                    if (static_cast<int>(block) == commitPage) {
                        commitInPass = true;
                        continue;
                    }
                    take(block);
                }
                if (commitInPass && ok) take(static_cast<unsigned>(commitPage));
            }
            // Only CSC_BLOC_TO_RD_OR_WR asks for another round; the two final results leave here
            // with everything collected.
            if (!ok || result != CSC_BLOC_TO_RD_OR_WR) break;
        }
        if (ok && (result == COMMAND_OK || result == PROCESS_OK)) {
            if (simulation) {
                // The call stands before `&& ok`, so the remaining pages are still simulated after
                // one has failed, and the failure is kept.
                for (const PageWrite& page : TokenWriter::Ordered(pending, closing))
                    ok = m_simulation.ReadOrWrite(*context, page.Page, true) && ok;
            } else if (readEnabled) {
                ok = m_writer.WriteToken(pending, closing);
                // A write whose answer was lost may still have reached every page.
                if (!ok && TokenWriter::Sendable(pending)) ok = TokenHolds(pending);
                std::string pages;
                for (const PageWrite& page : pending) pages += std::to_string(page.Page) + " ";
                TpTrace(m_pTool, 4, "In AddContract() - --------> Nb Blocks' chuncks Write : " + pages,
                        static_cast<std::int32_t>(pending.size()), __FILE__, __LINE__);
            } else {
                ok = false;  // nothing reached the token
            }
            // Set only when the core finished and the pages were collected. On the other ways out
            // the caller's value stays, so it should be initialised before the call.
            if (written != nullptr) *written = ok;
        }
    } catch (...) {
        ok = false;
        TpTrace(m_pTool, 1, "In AddContract() - exception met", *resultCode, __FILE__, __LINE__);
    }
    return ok && (result == COMMAND_OK || result == PROCESS_OK);
}

int CTpAutomaton::LoadOverallParametersFile(OverallParamFile* record, int, const char* path) {
    return TpLoadOverallParametersFile(record, path);
}

int CTpAutomaton::LoadEodFile(EodFile* record, int, const char* path) { return TpLoadEodFile(record, path); }

// Returns what the core leaves in context->Fare, whatever result the run gives. After an exception
// it returns 0, which the caller cannot tell from a fare of 0.
int CTpAutomaton::GetFareBetweenStation(TpgContext* context, std::uint16_t fareProduct, std::uint16_t destination,
                                        std::uint8_t metroLine) {
    try {
        context->Command = TP_CMD_FARE_BETWEEN_STATIONS;
        context->FareQuery.FareProduct = fareProduct;
        context->FareQuery.Destination = destination;
        context->MetroLine = metroLine;
        (void)TP_Run(context);
        return context->Fare;
    } catch (...) {
        TpTrace(m_pTool, 1, "In GetFareBetweenStation() - exception met", 0, __FILE__, __LINE__);
        return 0;
    }
}
