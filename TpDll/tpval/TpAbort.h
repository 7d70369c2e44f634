#pragma once
// An aborting refusal: thrown by TP_Refuse with abort 85 and caught only by
// TP_Dispatch, which ends the command with result 1. Not a std::exception, so
// no handler of the core swallows it on the way.
struct TpAbort final {
    unsigned char code;
};
