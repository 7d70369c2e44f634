#pragma once
// The labels of the add-value receipt: "..\Data\Parameters\NewReceipt.ini",
// sections "NEW_ADDVALUE_RECEIPT" and "CARD_PROFILE", each key's default its
// own name, and the card profile's label.
#include <cstdint>
#include <map>
#include <string>

class AddValueReceiptLabels {
public:
    static constexpr std::size_t kMaxLength = 259;

    // Reads the 27 labels; a missing file or key gives the key's name, a longer text is cut to 259.
    void Load();
    // The label of a key of either section; the key itself for a key of neither.
    std::string Label(const std::string& key) const;
    // The label printed after "CardType" for a card profile.
    std::string ProfileLabel(std::uint8_t profile) const;
    std::size_t Count() const { return m_labels.size(); }

private:
    std::map<std::string, std::string> m_labels;
};
