#pragma once
// Codes shared by the ticket-processing library and its caller: the core's
// results, the commands the automaton issues and the card types.
#include <cstdint>

// Results of the core (TP_Run).
enum TpResult : std::uint16_t {
    PROCESS_OK = 0,
    PROCESS_NOK = 1,
    DRIVER_TICKET_READ = 2,
    CONTROLER_TICKET_READ = 3,
    RKBD_READY_TO_CODE = 4,
    EOP_READY_TO_CODE = 5,
    COMMAND_NOP = 6,
    COMMAND_OK = 7,
    COMMAND_NOK = 8,
    BMF_KO = 9,
    INIT_KO = 10,
    DATA_MISSING = 11,
    FIELD_DATA_TO_INPUT = 12,
    FAMILY_NOT_EXIST = 13,
    REBOOT_TICKET = 14,
    TPG_KO = 15,
    CSC_READ_BLOC_OK = 20,
    CSC_READ_BLOC_KO = 21,
    CSC_BLOC_TO_RD_OR_WR = 22,
    CSC_BLOC_TO_GO_ON = 23,
    CSC_RESTORED = 24,
    BLC_KO = 30,
    ALC_KO = 31,
    PFC_KO = 32,
    WLC_KO = 33,
};

// Commands the automaton writes into the context.
enum TpCommand : std::uint16_t {
    TP_CMD_SALE = 7,
    TP_CMD_INIT = 16,
    TP_CMD_PROCESS = 18,
    TP_CMD_READ_WITH_CONTROLS = 27,
    TP_CMD_WRITE = 40,
    TP_CMD_BLOCK_CARD = 92,
    TP_CMD_FARE_BETWEEN_STATIONS = 106,
};

// CardType of the context.
inline constexpr std::int32_t kTpCardContactless = 1;
inline constexpr std::int32_t kTpCardUltralight = 5;

// Refusal codes range over 0 to kTpRefusalCodeCount - 1.
inline constexpr unsigned kTpRefusalCodeCount = 210;
