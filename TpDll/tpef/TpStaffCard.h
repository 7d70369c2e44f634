#pragma once
// Staff cards and the driver's shift: the outputs a staff card gives the
// equipment (its agent, its kind and the kind's own fields, in the context's
// extension), and the shift summary written onto a driver's card.
#include <cstdint>

// The kinds of staff card, the flag byte each output operation leaves.
enum TpStaffCardKind : std::uint8_t {
    TP_STAFF_DRIVER = 1,
    TP_STAFF_INSPECTOR = 2,
    TP_STAFF_CHIEF = 3,
    TP_STAFF_MAINTENANCE = 4,
    TP_STAFF_COMPANY = 5,
    TP_STAFF_BUS = 6,
    TP_STAFF_SPECIAL_MODE = 7,
};

// Each copies AgentNumber and AgentType into the agent outputs and its kind's
// fields into the extension, sets TPCtxOut.FareProductType to the low byte of
// FareProductType, CstCardType to 1 and the kind's flag, and answers 23; the
// driver, inspector and special-mode cards answer 0 when `mode` is 3. A driver's
// LineNumber above 9999 is refused with 48.
std::uint16_t TP_DriverCardOutputs(std::uint8_t mode);
std::uint16_t TP_InspectorCardOutputs(std::uint8_t mode);
std::uint16_t TP_ChiefCardOutputs(std::uint8_t mode);
std::uint16_t TP_MaintenanceCardOutputs(std::uint8_t mode);
std::uint16_t TP_CompanyCardOutputs(std::uint8_t mode);
std::uint16_t TP_BusCardOutputs(std::uint8_t mode);
std::uint16_t TP_SpecialModeCardOutputs(std::uint8_t mode);

// The shift summary from the extension's shift inputs, today's packed date as
// its date; the summary fields and PointerToLastHistoryRecord marked, and the
// card-write-needed flag set.
void TP_WriteShiftSummary();
