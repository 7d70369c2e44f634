#pragma once
// The library's C core: its entry, its dispatcher, the initialisation, the
// resets and the packed dates. Library-wide state; one context at a time.
#include <cstdint>

#include "TpDll/TpgContext.h"
#include "TpDll/tpval/TpDates.h"

// The context and media work area of the running command (bound by TP_Run).
TpgContext* TP_Context();
MediaWorkArea* TP_WorkArea();
// Local date and time of the context's TransactionTime.
const TP_DateTime& TP_CurrentDate();
// The journey fare of the current command; 0 after TP_Init.
std::int32_t& TP_CurrentJourneyFare();

std::uint16_t TP_Run(TpgContext* context);
std::uint16_t TP_Dispatch();
std::uint16_t TP_Init();
std::uint16_t TP_ResetForMediaOperation();
void TP_ResetContextInputs();
void TP_ResetContextOutputs();
void TP_ResetDisplay(int keepLines);

// A copy of the context and its media work area, kept inside the library.
std::uint16_t TP_SaveContextImage(std::uint16_t tag);
// Puts the saved copy back over the bound context; false when none was saved.
bool TP_RestoreContextImage();
std::uint16_t TP_SavedImageTag();

std::uint8_t TP_TransactionState();
std::uint8_t TP_NextTransactionNumber();
std::uint8_t TP_EndTransactionState();
void TP_SetRefusalShown();
void TP_SetPriceDetail(unsigned index, const TpPriceDetail& detail);

// Signal outputs 1 to 5 and 6.
void TP_SetSignal(unsigned output, std::uint8_t mode, std::uint16_t duration, std::uint16_t pause);
void TP_SetSignal6(std::uint8_t mode, std::uint8_t count, std::uint16_t duration, std::uint16_t pause);
