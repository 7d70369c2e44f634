#pragma once
// The fare tables: their build from the bound parameter records and the lists
// the initialisation hands back in the context.

// Builds the fare tables into the context's Bmf and binds the table pointers;
// a failure raises its refusal with abort.
void TP_InitTables();
// The token fares and the special tickets of the context; false on failure.
bool BMF_BuildSaleableTokens();
bool BMF_BuildSpecialTickets();
