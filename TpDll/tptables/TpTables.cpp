#include "TpDll/tptables/TpTables.h"

// The fare-table build comes with the fare tables; until then there is nothing to build.
void TP_InitTables() {}
bool BMF_BuildSaleableTokens() { return true; }
bool BMF_BuildSpecialTickets() { return true; }
