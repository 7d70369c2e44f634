/*
 * Builds the cash boxes from one shared argument record and keeps each in its own unique_ptr slot.
 * The slot's type picks the class built, and making a box again replaces and deletes the one held
 * there. The destructor goes through Clear, so both ways of ending the boxes share one order.
 */
#include "rororoduz/src/fiduciaryperiph/CRororoduzBoxes.h"

#include "rororoduz/src/coinhopper/CCoinHopper.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_billtrashbox/CBillTrashBoxFidiciary.h"
#include "rororoduz/src/rororoduz_bnahopper/CHopperBNA.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "rororoduz/src/tdhopper/CTDHopperFidiciary.h"

namespace {

template <class Box>
std::unique_ptr<Box> Make(const RororoduzBoxArgs& args) {
    return std::make_unique<Box>(args.componentName, args.peripheralName, args.dataManager, args.index,
                                 args.treatHopper, args.peripheral);
}

// Box is deduced from the array passed in, so callers name no type. Indexes 0 and 1 fill a slot;
// an index of 2 or more makes nothing and leaves both slots as they were.
template <class Box>
void MakeAt(std::array<std::unique_ptr<Box>, CRororoduzBoxes::kPairs>& boxes, std::size_t index,
            const RororoduzBoxArgs& args) {
    if (index < boxes.size()) boxes[index] = Make<Box>(args);
}

}  // namespace

CRororoduzBoxes::CRororoduzBoxes() = default;

// Left to themselves the members would go in reverse order of declaration, bill trash first; Clear
// imposes the written order.
CRororoduzBoxes::~CRororoduzBoxes() { Clear(); }

void CRororoduzBoxes::MakeBankNotes(const RororoduzBoxArgs& args) { m_bankNotes = Make<CHopperBNA>(args); }
void CRororoduzBoxes::MakeTill(const RororoduzBoxArgs& args) { m_till = Make<CCoinHopper>(args); }
void CRororoduzBoxes::MakeHopper(std::size_t index, const RororoduzBoxArgs& args) { MakeAt(m_hoppers, index, args); }
void CRororoduzBoxes::MakeVault(std::size_t index, const RororoduzBoxArgs& args) { MakeAt(m_vaults, index, args); }
void CRororoduzBoxes::MakeBNDispenser(std::size_t index, const RororoduzBoxArgs& args) {
    MakeAt(m_bnDispensers, index, args);
}
void CRororoduzBoxes::MakeToken(std::size_t index, const RororoduzBoxArgs& args) { MakeAt(m_tokens, index, args); }
void CRororoduzBoxes::MakeTokenTrash(const RororoduzBoxArgs& args) { m_tokenTrash = Make<CTDHopperFidiciary>(args); }
void CRororoduzBoxes::MakeBillTrash(const RororoduzBoxArgs& args) { m_billTrash = Make<CBillTrashBoxFidiciary>(args); }

// Resetting an empty slot does nothing, so a second call is harmless: the peripheral's destructor
// clears the boxes and this class's destructor does it again.
void CRororoduzBoxes::Clear() {
    m_bankNotes.reset();
    m_till.reset();
    for (auto& box : m_hoppers) box.reset();
    for (auto& box : m_vaults) box.reset();
    for (auto& box : m_bnDispensers) box.reset();
    for (auto& box : m_tokens) box.reset();
    m_tokenTrash.reset();
    m_billTrash.reset();
}
