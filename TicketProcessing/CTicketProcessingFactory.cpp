/*
 * Builds the ticket-processing component for an id and hands it over as an owned component.
 */
#include "TicketProcessing/CTicketProcessingFactory.h"

#include <memory>

#include "TicketProcessing/CTicketProcessing.h"

ComponentPtr CTicketProcessingFactory::Create(std::int32_t componentId) {
    return OwnedComponent(std::make_unique<CTicketProcessing>(static_cast<std::uint32_t>(componentId)));
}
