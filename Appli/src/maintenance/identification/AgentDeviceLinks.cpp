/*
 * Tells whether a device is there by testing the matching neighbour pointer at each call; nothing
 * is cached, so a change in the neighbours shows in the next answer.
 */
#include "Appli/src/maintenance/identification/AgentDeviceLinks.h"

#include "Appli/src/application/ApplicationNeighbours.h"
#include "Services/cash/IApplicationCash.h"

bool AgentDeviceLinks::Present(AgentDevice device) const {
    switch (device) {
        case AgentDevice::kCash:
            return m_n.cash != nullptr;
        case AgentDevice::kBankNotes:
            // Bank notes depend on the cash neighbour: the null test must stay first, as it guards
            // the call, and cash without an available acceptor counts as absent.
            return m_n.cash != nullptr && m_n.cash->IsBnaAvailable();
        case AgentDevice::kTokenDispenser:
            return m_n.cstDispenser != nullptr;
        case AgentDevice::kTicketDispenser:
            return m_n.tfcDispenser != nullptr;
        case AgentDevice::kCardDispenser:
            return m_n.cscDispenser != nullptr;
        case AgentDevice::kFrontReader:
            return m_n.frontReader != nullptr;
        case AgentDevice::kBackReader:
            return m_n.backReader != nullptr;
        case AgentDevice::kBankCard:
            return m_n.bankCardReader != nullptr;
        case AgentDevice::kPrinter:
            return m_n.receiptPrinter != nullptr;
        case AgentDevice::kServitude:
            return m_n.servitude != nullptr;
        case AgentDevice::kLedBoard:
            return m_n.ledBoard != nullptr;
        case AgentDevice::kAddValueReader:
            return m_n.addValueReader != nullptr;
    }
    // Reached only by a value outside the cases above, which counts as absent.
    return false;
}
