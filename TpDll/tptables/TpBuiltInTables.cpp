#include "TpDll/tptables/TpBuiltInTables.h"

// The block's content comes with the built-in layouts.
const void* TP_BuiltInTableBlock() { return nullptr; }
