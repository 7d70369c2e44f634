#pragma once
// The JSON objects of the add-value screen and of the passenger's selection
// screens. Each answers 0 when the link queued the object and 5 otherwise.
#include <array>
#include <cstdint>
#include <string>

class IMMILink;

#pragma pack(push, 1)
// The card record the add-value sale fills from the card it has read.
struct AddValueCardSummary {
    std::int32_t balance = 0;
    std::int32_t unused4 = 0;
    std::int32_t profile = 0;
    std::array<char, 8> expiry{};  // year (4), month (2), day (2)
    std::array<char, 14> text{};
    std::int32_t value = 0;
};
#pragma pack(pop)

inline constexpr int kAddValueMessages = 10;

// The display name of a card profile in the OEM code page; empty for a code the table lacks.
std::string CardProfileName(std::int32_t profile);
// The pair of message `index` (1 to 10): Chinese in the OEM code page, English.
const std::pair<std::string, std::string>& AddValueMessage(int index);

int SendAddValueCardInfo(IMMILink& link, const AddValueCardSummary& card);
// Index 0 or past 10 sends nothing: 5.
int SendAddValueCardMessage(IMMILink& link, int index);
int SendAddValueInserted(IMMILink& link, int remaining, int inserted);
int SendAddValueResult(IMMILink& link, int before, int added, int current);
int SendShowAddValueButton(IMMILink& link, bool show);
int SendHighestFare(IMMILink& link, int count);
