#pragma once
// The ticket-processing component as the application, the user interface
// and the maintenance operations reach it (component TT_COMP).
//
// Media operations queue the request to the component's thread, one at a
// time: 0 queued, 8 refused (library not started, parameter files not loaded,
// another operation queued or running, or a missing input). Each queued
// request gets one RETURN_EVENT of TT_COMP whose user type is the operation's
// code (ETpOperation) and whose status is 1 for success.
#include <cstdint>
#include <vector>

#include "TicketProcessing/TpRecords.h"

class ITicketProcessing {
public:
    static constexpr std::uint16_t kQueued = 0;
    static constexpr std::uint16_t kRefused = 8;

    virtual ~ITicketProcessing() = default;

    [[nodiscard]] virtual std::uint16_t BeginTransaction(const BeginRequest* request) = 0;
    [[nodiscard]] virtual std::uint16_t EndTransaction() = 0;
    [[nodiscard]] virtual std::uint16_t Analysis(const std::int32_t* requestNumber) = 0;
    [[nodiscard]] virtual std::uint16_t GetCardInformation(const CardRequest* request) = 0;
    [[nodiscard]] virtual std::uint16_t GetCSCCardInformation(const CardRequest* request) = 0;
    [[nodiscard]] virtual std::uint16_t AddContract(const CardRequest* request, bool flag) = 0;
    [[nodiscard]] virtual std::uint16_t AddCSCContract(const CardRequest* request, bool flag) = 0;
    [[nodiscard]] virtual std::uint16_t CreateCard(const CreateCardRequest* request) = 0;
    [[nodiscard]] virtual std::uint16_t CreateCSCCard(const CreateCardRequest* request) = 0;
    // Runs at once; its answer (user type 24, status 0 when listed) follows as a return event. 0.
    virtual int CheckCardInBlockList(std::uint32_t cardNumber) = 0;

    // Answered at once. The lists are left as they are while the library or its files are not ready.
    virtual void GetSaleableTokens(std::vector<std::int32_t>& tokens) = 0;
    virtual void GetSpecialTicketList(std::vector<SpecialTicket>& tickets) = 0;
    // The fare of the product from the machine's station to `destination`; 0 when not ready.
    virtual std::int32_t GetFareBetweenStation(std::uint16_t destination, std::uint16_t fareProduct) = 0;
    // Writes the single-journey discount rate when ready.
    virtual void GetSingleJourneyDiscountRate(float* rate) = 0;
    virtual std::uint32_t GetCardSerialNumberLsb() = 0;
    virtual std::uint32_t GetCardSerialNumberMsb() = 0;
    virtual void SetCardSerialNumber(std::uint32_t low, std::uint32_t high) = 0;
    // The list code of the last block-list search; 0 when it found nothing.
    virtual std::uint16_t GetBlockListCode() = 0;
};
