#pragma once
// The cash peripheral's twelve boxes: the one owner that makes them, in the
// peripheral's order, and deletes them, in the written order (bank notes, till,
// coin hoppers, vaults, bill cassettes, token boxes, token trash, bill trash).
#include <array>
#include <cstddef>
#include <memory>

#include "rororoduz/src/fiduciaryperiph/RororoduzBoxTable.h"

class CRororoduzBoxes {
public:
    static constexpr std::size_t kPairs = 2;

    CRororoduzBoxes();
    ~CRororoduzBoxes();
    CRororoduzBoxes(const CRororoduzBoxes&) = delete;
    CRororoduzBoxes& operator=(const CRororoduzBoxes&) = delete;

    void MakeBankNotes(const RororoduzBoxArgs& args);
    void MakeTill(const RororoduzBoxArgs& args);
    void MakeHopper(std::size_t index, const RororoduzBoxArgs& args);
    void MakeVault(std::size_t index, const RororoduzBoxArgs& args);
    void MakeBNDispenser(std::size_t index, const RororoduzBoxArgs& args);
    void MakeToken(std::size_t index, const RororoduzBoxArgs& args);
    void MakeTokenTrash(const RororoduzBoxArgs& args);
    void MakeBillTrash(const RororoduzBoxArgs& args);
    // Deletes every box in the written order.
    void Clear();

    // Each box, null while not made; an index outside 0..1 gives null.
    CHopperBNA* BankNotes() const { return m_bankNotes.get(); }
    CCoinHopper* Till() const { return m_till.get(); }
    CHopperFidiciary* Hopper(std::size_t index) const { return At(m_hoppers, index); }
    CRecyclerHopper* Vault(std::size_t index) const { return At(m_vaults, index); }
    CHopperFidiciary* BNDispenser(std::size_t index) const { return At(m_bnDispensers, index); }
    CTDHopperFidiciary* Token(std::size_t index) const { return At(m_tokens, index); }
    CTDHopperFidiciary* TokenTrash() const { return m_tokenTrash.get(); }
    CBillTrashBoxFidiciary* BillTrash() const { return m_billTrash.get(); }
    // The pairs, for walking them in order.
    std::array<CHopperFidiciary*, kPairs> Hoppers() const { return Pair(m_hoppers); }
    std::array<CRecyclerHopper*, kPairs> Vaults() const { return Pair(m_vaults); }
    std::array<CHopperFidiciary*, kPairs> BNDispensers() const { return Pair(m_bnDispensers); }
    std::array<CTDHopperFidiciary*, kPairs> Tokens() const { return Pair(m_tokens); }

private:
    template <class Box>
    static Box* At(const std::array<std::unique_ptr<Box>, kPairs>& boxes, std::size_t index) {
        return index < kPairs ? boxes[index].get() : nullptr;
    }
    template <class Box>
    static std::array<Box*, kPairs> Pair(const std::array<std::unique_ptr<Box>, kPairs>& boxes) {
        return {boxes[0].get(), boxes[1].get()};
    }

    std::unique_ptr<CHopperBNA> m_bankNotes;
    std::unique_ptr<CCoinHopper> m_till;
    std::array<std::unique_ptr<CHopperFidiciary>, kPairs> m_hoppers;
    std::array<std::unique_ptr<CRecyclerHopper>, kPairs> m_vaults;
    std::array<std::unique_ptr<CHopperFidiciary>, kPairs> m_bnDispensers;
    std::array<std::unique_ptr<CTDHopperFidiciary>, kPairs> m_tokens;
    std::unique_ptr<CTDHopperFidiciary> m_tokenTrash;
    std::unique_ptr<CBillTrashBoxFidiciary> m_billTrash;
};
