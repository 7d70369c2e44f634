/*
 * Turns the library's numeric outcomes and raw bytes into readable text. A refusal code is an
 * index into one table, whereas a result code is searched for in a list of pairs. Both lookups
 * answer null for a code without a name, and the line builder relies on that to choose between a
 * name, a fallback text and nothing. The tables are constant and the functions keep no state, so
 * they can be called in any order.
 */
#include "TpDll/TpResultNames.h"

#include <string>

#include "TpDll/TpCodes.h"
#include "TpDll/TpToolTrace.h"

namespace {

// Names of the refusal codes 0 to 209; empty for a code without one.
const char* const kRefusalNames[kTpRefusalCodeCount] = {
    "TP_NO_ERROR",
    "TPERR_UnknownCause",
    "TPERR_DbgTest",
    "TPERR_FamilyNotFound",
    "TPERR_TicketTypeNotFound",
    "TPERR_DriverTicketExpected",
    "TPERR_InspectorTicketExpected",
    "TPERR_DataPriceExpected",
    "TPERR_TicketAtEndOfPrint",
    "TPERR_TicketNotOpened",
    "TPERR_ErrorInBMF",
    "TPERR_PointerOverflow",
    "TPERR_WrongZoneNumber",
    "TPERR_WrongErrorFile",
    "TPERR_WrongTPVersion",
    "TPERR_InvalidCardType",
    "TPERR_Line_Not_Exist",
    "TPERR_TooManyBitsIntoTrack",
    "TPERR_WrongGroupForbiddenTransfersTable",
    "TPERR_NotSameDestStop",
    "TPERR_ISVTicketToWithDraw",
    "TPERR_ISVAlreadyInProgess",
    "TPERR_TTBMF_IncompatibleVersion",
    "TPERR_TTK7_IncompatibleVersion",
    "TPERR_K7BMF_IncompatibleVersion",
    "TPERR_CanceledTicket",
    "TPERR_TICKET_CONTENTS",
    "TPERR_TP_Fill_1",
    "TPERR_TP_Fill_2",
    "TPERR_TP_Fill_3",
    "TPERR_ErrCompanyId",
    "TPERR_AmountTooLow",
    "TPERR_TravelForbidden",
    "TPERR_TravelPerDayOverFlow",
    "TPERR_TravelPerMonthOverFlow",
    "TPERR_BlackListTicket",
    "TPERR_UnknowType",
    "TPERR_GenericError",
    "TPERR_TicketTypeClose",
    "TPERR_TicketNotSold",
    "TPERR_ProcessForbidden",
    "TPERR_DataPriceNotReceived",
    "TPERR_StopDestNotValid",
    "TPERR_TicketNotStillValid",
    "TPERR_OutOfDate",
    "TPERR_TicketNotValidThisDay",
    "TPERR_TicketNotValidThisTimeSlice",
    "TPERR_AntiPassBack",
    "TPERR_LineNotAllowed",
    "TPERR_ZoneNotAllowed",
    "TPERR_ForbiddenTransfer",
    "TPERR_TooManyTransfer",
    "TPERR_LineTransferForbidden",
    "TPERR_TooManyPassengersInTransfer",
    "TPERR_TooManyPassengers",
    "TPERR_TravelPriceTooHigh",
    "TPERR_AntiPassBackGroup",
    "TPERR_LeisureCenterEntryForbidden",
    "TPERR_NotOnTraject",
    "TPERR_TravelsExhausted",
    "TPERR_ReturnTrajectForbidden",
    "TPERR_SoldIsNull",
    "TPERR_StoreValueMustBeCompleted",
    "TPERR_UseByDate",
    "TPERR_NoTransferButTravelToPay",
    "TPERR_GroupForbiddenTransfers",
    "TPERR_ErrorInEOVOperation",
    "TPERR_TicketDriverForbidden",
    "TPERR_LastRateNotAllowed",
    "TPERR_MAG_Fill_1",
    "TPERR_MAG_Fill_2",
    "TPERR_MAG_Fill_3",
    "TPERR_TicketNotRead",
    "TPERR_TrackNotRecovered",
    "TP_READ_ERROR",
    "TP_CYCLE_TICKET_REMOVED",
    "TP_CYCLE_TICKET_SHORT",
    "TP_CYCLE_TICKET_KEPT_OUT",
    "TP_CYCLE_TICKET_LONG",
    "TP_CYCLE_ERROR",
    "TP_VALIDATOR_JAM",
    "TP_VALIDATOR_GENERAL",
    "TP_KO_VIRGIN_TICKET",
    "TP_KO_NO_FORMAT_FOUND",
    "TP_KO_READ_MESSAGE",
    "TP_WRITE_ERROR",
    "TP_KO_FONT_NOT_FOUND",
    "TP_KO_VALIDATOR_JAM",
    "TP_KO_VALIDATOR_GENERAL",
    "TP_KO_VIRGIN_AFTER_WRITE",
    "TP_KO_NO_FORMAT",
    "TP_KO_NO_FORMAT_FOUND_AFTER_WRITE",
    "TP_KO_MESSAGE1_OK_WITH_CRC",
    "TP_KO_MESSAGE1_KO_AFTER_WRITE",
    "TP_KO_MESSAGE2_OK_WITH_CRC",
    "TP_KO_MESSAGE2_KO_AFTER_WRITE",
    "TP_CARRIAGE_MOTOR_ERROR",
    "TP_SENSOR_ERROR",
    "TP_KO_Fill_1",
    "TP_KO_Fill_2",
    "TPINFO_INSERT_TICKET",
    "TPINFO_TAKE_OUT_TICKET",
    "TPINFO_TICKET_CODING_IN_PROCESS",
    "TPINFO_TICKET_WELL_CODED",
    "TPINFO_TICKET_BAD_CODED",
    "TPINFO_FILL_1",
    "TPINFO_FILL_2",
    "TPERR_BlockedFlag",
    "TPERR_IssuanceReject",
    "TPERR_NoEntryFound",
    "TPERR_ExitNotDone",
    "TPERR_TooMuchTimeInStation",
    "TPERR_PatronProfileExpired",
    "TPERR_BusTypeNotAllowed",
    "TPERR_TravelTimeBypassed",
    "TPERR_TicketStillRejected",
    "TPERR_ManagementCardError",
    "TPERR_OverValuedCard",
    "TPERR_CardConfigError",
    "TPERR_StatusError",
    "TPERR_CardNotRestored",
    "TPERR_ChecksumError",
    "TPERR_AccessRightError",
    "TPERR_KeySetError",
    "TPERR_BadPhysicalFormat",
    "TPERR_CantFindASN",
    "TPERR_CSCFatError",
    "TPERR_CardNotStillRead",
    "TPERR_NotSameDriverNumber",
    "TPERR_ExitToCreate",
    "TPERR_ExitMismatch",
    "TPERR_NoAuthorizedEntry",
    "TPERR_NoAuthorizedExit",
    "TPERR_BLOC_READ_ERROR",
    "TPERR_ErrorInLO",
    "TPERR_CardCanceled",
    "TPERR_AOC_Error",
    "TPERR_CardTypeNotAllowed",
    "TPERR_PersonalProfileNotAllowed",
    "TPERR_SaleNotAllowedInsideMRT",
    "TPERR_TooMuchRecharging",
    "TPERR_RechargingNotAllowed",
    "TPERR_FPNotAllowedForThisCard",
    "TPERR_FareProductHasBeenUsed",
    "TPERR_ChangeTooHigh",
    "TPERR_NothingToChange",
    "TPERR_FareProductExist",
    "TPERR_NotInitialized",
    "TPERR_CardTotallyRefunded",
    "TPERR_FatSequenceNumberOverflow",
    "TPERR_NotSameCard",
    "TPERR_ExitToCreateFail",
    "TPERR_TPGlobalBadVersion",
    "TPERR_FineExitInSameStation",
    "TPERR_FineTravelDelayBypassed",
    "TPERR_MultivalidationForbidden",
    "TPERR_CounterfeitTicket",
    "TPERR_NoAdjustementNeeded",
    "TPERR_FineAmountTooHight",
    "TPERR_MAC",
    "TPERR_DelayAfterSaleExceeded",
    "",
    "",
    "TPERR_BMFnotFound",
    "TPERR_PPFATABnotFound",
    "TPERR_AFCSOSPnotFound",
    "TPERR_BMFbufferFull",
    "TPERR_EODmaxValueError",
    "",
    "TPERR_NotSaleStation",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "TP_BASE_ULTRALIGHT",
    "TPERR_OverStaying",
    "TPERR_OverTravel",
    "TPERR_OverStayingTravel",
    "",
    "",
    "",
    "",
    "",
    "TP_ERROR_TABLE_END",
};

// The code is stored beside its name, so the rows do not depend on their position.
struct ResultName {
    std::uint16_t code;
    const char* name;
};

// Codes 16 to 19 and 25 to 29 have no row, so the value cannot serve as an index. A new TpResult
// value needs a row here, or TpResultLine reports it as not understood.
const ResultName kResultNames[] = {
    {PROCESS_OK, "PROCESS_OK"},
    {PROCESS_NOK, "PROCESS_NOK"},
    {DRIVER_TICKET_READ, "DRIVER_TICKET_READ"},
    {CONTROLER_TICKET_READ, "CONTROLER_TICKET_READ"},
    {RKBD_READY_TO_CODE, "RKBD_READY_TO_CODE"},
    {EOP_READY_TO_CODE, "EOP_READY_TO_CODE"},
    {COMMAND_NOP, "COMMAND_NOP"},
    {COMMAND_OK, "COMMAND_OK"},
    {COMMAND_NOK, "COMMAND_NOK"},
    {BMF_KO, "BMF_KO"},
    {INIT_KO, "INIT_KO"},
    {DATA_MISSING, "DATA_MISSING"},
    {FIELD_DATA_TO_INPUT, "FIELD_DATA_TO_INPUT"},
    {FAMILY_NOT_EXIST, "FAMILY_NOT_EXIST"},
    {REBOOT_TICKET, "REBOOT_TICKET"},
    {TPG_KO, "TPG_KO"},
    {CSC_READ_BLOC_OK, "CSC_READ_BLOC_OK"},
    {CSC_READ_BLOC_KO, "CSC_READ_BLOC_KO"},
    {CSC_BLOC_TO_RD_OR_WR, "CSC_BLOC_TO_RD_OR_WR"},
    {CSC_BLOC_TO_GO_ON, "CSC_BLOC_TO_GO_ON"},
    {CSC_RESTORED, "CSC_RESTORED"},
    {BLC_KO, "BLC_KO"},
    {ALC_KO, "ALC_KO"},
    {PFC_KO, "PFC_KO"},
    {WLC_KO, "WLC_KO"},
};

}  // namespace

// A linear search that stops at the first match. The answer points to a string literal, so it
// stays valid for the whole run and must not be freed.
const char* TpResultName(std::uint16_t result) {
    for (const ResultName& entry : kResultNames) {
        if (entry.code == result) return entry.name;
    }
    // Null rather than a placeholder, so that TpResultLine can print the unknown number itself.
    return nullptr;
}

// Code 159 gives TPERR_MAC, while 210, one past the last index, gives null.
const char* TpRefusalName(unsigned code) {
    // The range test must come first: when it holds, the table is not touched. The second test
    // reads the entry's first character, so every slot needs a string; a missing initialiser would
    // leave a null pointer there.
    if (code >= kTpRefusalCodeCount || kRefusalNames[code][0] == 0) return nullptr;
    return kRefusalNames[code];
}

// Operation CreateCard with result 7 and refusal 0 gives "CreateCard - Res = COMMAND_OK -
// TP_NO_ERROR" and a tab.
std::string TpResultLine(const char* operation, std::uint16_t result, unsigned refusal) {
    std::string line;
    // A null operation drops the prefix; a std::string must not be built from a null pointer.
    if (operation != nullptr) line += std::string(operation) + " - ";
    line += "Res = ";
    if (const char* name = TpResultName(result)) {
        line += name;
    } else {
        // Keeps the number in the text, so result 16 can still be identified from the line.
        line += "TP result code not understood : resultCode = '" + std::to_string(result) + "'";
    }
    // A refusal without a name adds nothing, not even the separator. Code 0 has a name, so a
    // successful outcome shows one too.
    if (const char* name = TpRefusalName(refusal)) {
        line += " - ";
        line += name;
        // The tab belongs to the refusal part; a line without one ends right after the result.
        line += "\t";
    }
    return line;
}

// The bytes 90 00 give "0x90 0x00 ", five characters a byte with a space after the last one as
// well. A count of 0 gives an empty text without reading the pointer; otherwise it must lead to at
// least that many bytes.
std::string TpHexBytes(const std::uint8_t* bytes, unsigned count) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < count; ++i) {
        text += "0x";
        // The high four bits come first, then the low four: 0x9C gives indexes 9 and 12, the
        // digits 9 and c. Both stay within 0 to 15, and the unsigned byte type keeps the shift
        // from yielding a negative index.
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
        text += ' ';
    }
    return text;
}
