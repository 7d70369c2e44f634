#pragma once
// Screen documents of the containers' action grids (panels 350 to 352), the
// checkout screens (353, 354), the checkout history (311) and the bill
// dispenser's denomination report (351). Each answers 0 when the link queued
// its document and 5 otherwise.
#include <cstdint>
#include <list>
#include <span>

#include "Data/ICheckoutHistory.h"

class IMMILink;

// One container of an action grid.
struct ContainerRow {
    int serial;
    int quantity;
    bool alarm;
    // Banknote rows 0 and 1: the third state, ahead of the alarm.
    bool third = false;
};

inline constexpr std::size_t kCheckoutActions = 8;

// Panels 350, 351 and 352: a row per container, its name caption from 12.
int SendContainerActions(IMMILink& link, int panel, std::span<const ContainerRow> rows);
// Mode 1: the two receipt rows; mode 2: a row per action by its state (an
// empty grid without states); any other mode an empty grid.
int SendCheckoutScreen(IMMILink& link, int mode, const std::int32_t* states);
int SendCheckoutResult(IMMILink& link, int result, bool changeModule, bool tokenDispenser);
// A row per record, numbered from 1, with its checkout time.
int SendCheckoutHistory(IMMILink& link, const std::list<CheckoutHistoryRecord>& records);
int SendDenominationReport(IMMILink& link);
