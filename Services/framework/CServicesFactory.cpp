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
    switch (componentId) {
        case SERVITUDE_COMP:
            return OwnedComponent(std::make_unique<CServitude>());
        case RORORODUZ_COMP:
            return OwnedComponent(std::make_unique<CRororoduz>(RORORODUZ_COMP));
        case RECEIPT_COMP:
            return OwnedComponent(std::make_unique<CReceiptPrinter>());
        case TPG_COMP:
            return OwnedComponent(std::make_unique<CTopPanelGraphic>());
        case CST_DISPENSER_COMP:
        case CT_DISPENSER_COMP:
        case TFC_DISPENSER_COMP:
            return OwnedComponent(std::make_unique<CMediaDispenser>(static_cast<EComponentId>(componentId)));
        case LED_COMP:
            return OwnedComponent(std::make_unique<CLEDBoard>());
        case BANKCARD_COMP:
            return OwnedComponent(std::make_unique<CBankCardReader>());
        case FRONT_READER_COMP:
        case BACK_READER_COMP:
            return OwnedComponent(std::make_unique<CCSCReader>(static_cast<EComponentId>(componentId)));
        case CSC_RECEIVER_COMP:
            return OwnedComponent(std::make_unique<CCSCReceiver>());
        case ADDVALUE_CSC_COMP:
            return OwnedComponent(std::make_unique<AddValueCCSCReader>());
        default:
            return nullptr;
    }
}
