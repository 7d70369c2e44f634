#pragma once
// The face values of the banknote dispenser's two cassettes, in tenths: keys
// "Cassette_FacialValue_1" and "_2" of section "BankNote_Dispenser" of the
// cash settings (cash::kSettingsName); 0 when the file or the key is missing.
#include <cstdint>

// `cassette` is 1 or 2; any other gives 0.
std::int32_t CassetteFaceValue(int cassette);
