#include "TpDll/tpef/TpCardRecord.h"

// The reject-code field comes with the card layer's transaction operations.
void TP_SetRejectCode(std::uint8_t) {}
