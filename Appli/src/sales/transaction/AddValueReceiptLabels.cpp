/*
 * Keeps the texts of the add-value receipt in one map, filled from two sections of an ini file.
 * Load has to run first; until then each lookup gives back the key it was asked for. A card
 * profile number is first turned into a key, and that key is then looked up like the others.
 */
#include "Appli/src/sales/transaction/AddValueReceiptLabels.h"

#include "kivtools/CIniFile.h"

namespace {

// These keys and the profile keys below share one map, so a name used in both lists would keep
// only the text read last. The 12 here and the 15 below make 27 labels.
constexpr const char* kReceiptKeys[] = {"Title",
                                        "Date",
                                        "Time",
                                        "Station",
                                        "MachineID",
                                        "CardType",
                                        "CardID",
                                        "PaidAmount",
                                        "AfterAddvalueAmount",
                                        "BeforeAddvalueAmount",
                                        "AddvalueAmount",
                                        "UDSN"};
constexpr const char* kProfileKeys[] = {"Adult",   "Senior",         "Charity",       "Student",  "Military",
                                        "Police",  "Children",       "Staff",         "Discount", "Other",
                                        "General", "CharityStudent", "SeniorMonthly", "Worker",   "Communications"};

// Numbers without a case, such as 4 or 82, fall to "Other". A key returned here must also stand in
// kProfileKeys, or its ini text is never loaded and the bare key is printed.
const char* ProfileKey(std::uint8_t profile) {
    switch (profile) {
        case 0:
            return "General";
        case 1:
            return "Charity";
        case 2:
            return "Adult";
        case 3:
            return "Student";
        case 8:
            return "Senior";
        case 11:
            return "Communications";
        case 13:
            return "CharityStudent";
        case 15:
            return "Staff";
        case 17:
            return "Discount";
        case 18:
            return "Worker";
        case 19:
            return "SeniorMonthly";
        case 80:
            return "Military";
        case 81:
            return "Police";
        default:
            return "Other";
    }
}

}  // namespace

void AddValueReceiptLabels::Load() {
    const CIniFile ini("NewReceipt");
    // Clearing first means that a second Load keeps nothing of the earlier texts.
    m_labels.clear();
    const auto read = [&](const char* section, const char* key) {
        std::string text;
        // The key is passed twice, as the name to find and as the default text. The size is 260,
        // one more than the 259 characters a label may keep.
        ini.GetKey(section, key, text, key, kMaxLength + 1);
        m_labels[key] = text;
    };
    for (const char* key : kReceiptKeys) read("NEW_ADDVALUE_RECEIPT", key);
    for (const char* key : kProfileKeys) read("CARD_PROFILE", key);
}

std::string AddValueReceiptLabels::Label(const std::string& key) const {
    const auto found = m_labels.find(key);
    return found != m_labels.end() ? found->second : key;
}

std::string AddValueReceiptLabels::ProfileLabel(std::uint8_t profile) const { return Label(ProfileKey(profile)); }
