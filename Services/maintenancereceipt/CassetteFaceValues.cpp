/*
 * Looks up a cassette's face value in the cash settings, opening the file at each call.
 */
#include "Services/maintenancereceipt/CassetteFaceValues.h"

#include <string>

#include "kivtools/CIniFile.h"
#include "Services/Inta/CashSettingsFile.h"

std::int32_t CassetteFaceValue(int cassette) {
    if (cassette != 1 && cassette != 2) return 0;
    // 0 is also the default passed to the read, so its status can be ignored.
    int value = 0;
    (void)CIniFile(cash::kSettingsName)
        .GetIntKey("BankNote_Dispenser", "Cassette_FacialValue_" + std::to_string(cassette), value, 0);
    return value;
}
