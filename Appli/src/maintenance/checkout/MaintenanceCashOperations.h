#pragma once
// The coin dump and checkout units of the maintenance automaton and their
// adapters, held by the automaton; complete in CMaintenanceCheckout.cpp only.
struct MaintenanceCashOperations;

struct MaintenanceCashOperationsDeleter {
    void operator()(MaintenanceCashOperations* operations) const;
};
