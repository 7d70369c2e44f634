#include "TpDll/tpval/TpRefuse.h"

#include "TpDll/TpCodes.h"
#include "TpDll/tpval/TpAbort.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpErrorTable.h"

void TP_Refuse(unsigned code, std::uint8_t abort) {
    if (code >= kTpRefusalCodeCount) code = 11;
    if (TpgContext* context = TP_Context()) context->RefuseCode = static_cast<std::uint8_t>(code);
    if (abort == kTpAbort) throw TpAbort{static_cast<unsigned char>(code)};
}

// The table's rows come with the refusal table.
void TP_BuildErrorTable() {}
