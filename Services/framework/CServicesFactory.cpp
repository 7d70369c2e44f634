/*
 * Turns a component identifier into a newly built peripheral service, handed back as an owning
 * pointer. Every service takes the same two arguments, its identifier and the links stored in the
 * factory. Nothing is remembered between calls, so asking twice for one identifier builds two
 * separate services.
 */
#include "Services/framework/CServicesFactory.h"

#include <memory>

#include "Services/addvalue/AddValueCCSCReader.h"
#include "Services/bankcard/CBankCardReader.h"
#include "Services/cardreceiver/CCSCReceiver.h"
#include "Services/cash/CRororoduz.h"
#include "Services/cscreader/CCSCReader.h"
#include "Services/ledboard/CLEDBoard.h"
#include "Services/mediadispenser/CMediaDispenser.h"
#include "Services/receiptprinter/CReceiptPrinter.h"
#include "Services/servitude/CServitude.h"
#include "Services/toppanel/CTopPanelGraphic.h"

// Each service adds its identifiers here as it is built.
ComponentPtr CServicesFactory::Create(std::int32_t componentId) {
    const SServiceLinks& links = m_links;
    // The cast checks nothing. The switch tests the raw number, so an unlisted value reaches the
    // default branch and this id goes unused.
    const auto id = static_cast<EComponentId>(componentId);
    switch (componentId) {
        case SERVITUDE_COMP:
            return OwnedComponent(std::make_unique<CServitude>(id, links));
        case RORORODUZ_COMP:
            return OwnedComponent(std::make_unique<CRororoduz>(id, links));
        case RECEIPT_COMP:
            return OwnedComponent(std::make_unique<CReceiptPrinter>(id, links));
        case TPG_COMP:
            return OwnedComponent(std::make_unique<CTopPanelGraphic>(id, links));
        // Three dispensers share one class; the id given to the constructor is what tells them
        // apart.
        case CST_DISPENSER_COMP:
        case CT_DISPENSER_COMP:
        case TFC_DISPENSER_COMP:
            return OwnedComponent(std::make_unique<CMediaDispenser>(id, links));
        case LED_COMP:
            return OwnedComponent(std::make_unique<CLEDBoard>(id, links));
        case BANKCARD_COMP:
            return OwnedComponent(std::make_unique<CBankCardReader>(id, links));
        // Front and back readers likewise differ only by id.
        case FRONT_READER_COMP:
        case BACK_READER_COMP:
            return OwnedComponent(std::make_unique<CCSCReader>(id, links));
        case CSC_RECEIVER_COMP:
            return OwnedComponent(std::make_unique<CCSCReceiver>(id, links));
        case ADDVALUE_CSC_COMP:
            return OwnedComponent(std::make_unique<AddValueCCSCReader>(id, links));
        default:
            return nullptr;
    }
}
