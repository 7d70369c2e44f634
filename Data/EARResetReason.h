#pragma once
// Why the audit registers are reset; single bits, one reason at a time.
enum EARResetReason : int {
    RESET_UNAVAILABLE = 0,
    RESET_ON_FIRST_INIT = 1,
    RESET_DAILY = 2,
    RESET_TOKEN_DUMP = 4,
    RESET_TOKEN_WITHDRAW = 8,
};
