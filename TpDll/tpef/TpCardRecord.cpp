#include "TpDll/tpef/TpCardRecord.h"

// The reject-code field and the write preparation come with the card layer's
// transaction operations and write pipeline.
void TP_SetRejectCode(std::uint8_t) {}
void TP_PrepareCardWrite() {}
