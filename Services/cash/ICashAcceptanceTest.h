#pragma once
// What the maintenance automaton's acceptance tests, bank-note status, tag test
// and intrusion test ask of the cash-handling service. Each command answers 0 when the cash
// library took it (3 refused, 7 peripheral missing or service not started); its
// outcome comes later as an event of the service.
#include <cstdint>

class ICashAcceptanceTest {
public:
    virtual ~ICashAcceptanceTest() = default;
    // The coin acceptor's test (answered by user type 43) and its opening (52).
    virtual int TestCoinAcceptor() = 0;
    virtual int OpenCoinAcceptor() = 0;
    // The bank-note acceptor's test (44).
    virtual int TestBNAcceptor() = 0;
    // Ends the running acceptance (the accept-payment command then answers with 18).
    virtual int DenyPayment(std::uint32_t amount, std::uint32_t timeoutSeconds) = 0;
    // Closes the coin escrow (45), the coins kept; with `reopen` the acceptor opens again.
    virtual int MaintenanceCloseEscrow(bool reopen) = 0;
    // Closes the bank-note acceptor (46).
    virtual int MaintenanceCloseAcceptor() = 0;
    // Gives the note in escrow back at the outlet (47 once taken); with `reopen` the acceptor opens again.
    virtual int MoneyatOutlet(bool reopenAcceptor) = 0;
    // The status query of a cash module (2: the bank-note acceptor module), answered by user type 33.
    virtual int GetPeripheralModuleStatus(std::uint32_t module) = 0;
    // True while the service has not started.
    virtual bool IsNotStarted() const = 0;
    // The doors' alarm in maintenance mode (the intrusion test) or back in service.
    virtual int BoxSecuSetMaintenanceMode(bool on) = 0;
};
