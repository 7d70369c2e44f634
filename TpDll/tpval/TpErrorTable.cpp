#include "TpDll/tpval/TpErrorTable.h"

#include <cstring>
#include <string>

#include "TpDll/tpval/TpCore.h"

namespace {

TpErrorEntry g_table[kTpErrorTableSize];

struct Row {
    unsigned code;
    const char* error;
    const char16_t* passenger;
    const char* display;
    std::uint8_t record;
};

const Row kRows[] = {
    {0, "ERR000-NO ERROR", nullptr, "NO ERROR", 0},
    {1, "ERR001-UNKNOWN CAUSE", nullptr, "UNKNOWN CAUSE", 0},
    {3, "ERR003-FAMILY NOT FOUND", nullptr, "FAMILY NOT FOUND", 0},
    {4, "ERR004-TICKET TYPE NOT FOUND", nullptr, "UNKNOWN CSC TYPE", 0},
    {5, "ERR005-T. DRIVER EXPECT", nullptr, "T. DRIVER EXPECT", 0},
    {9, "ERR009-TICKET NOT OPENED", nullptr, "CSC NOT OPEN", 0},
    {10, "ERR010-BMF error", nullptr, "BMF ERROR", 0},
    {15, "ERR0~Invalid Card Type", nullptr, "INVALID MEDIA", 0},
    {22, "ERR022-TTBMF_IncompatibleVersion", nullptr, "BAD BMF VERSION", 0},
    {30, "ERR030-COMPANY ID ERROR", nullptr, "COMPANY ID ERROR", 0},
    {31, "ERR031-AMOUNT TOO LOW", u"餘額不足", "AMOUNT TOO LOW", 1},
    {33, "ERR033-TRAVEL PER DAY OVERFLOW", nullptr, "TRAVEL/DAY OVL", 1},
    {34, "ERR034-TRAVEL PER MONTH OVERFLOW", nullptr, "TRAVEL/MONTH OVL", 1},
    {35, "ERR035-BLACK LIST TICKET", u"卡片禁用", "BLACK LIST", 1},
    {40, "ERR040-PROCESS FORBIDDEN", nullptr, "FORBIDDEN PROCES", 0},
    {43, "ERR043-C. NOT STILL VALID", nullptr, "NOT STILL VALID", 1},
    {44, "ERR044-TICKET OUT OF DATE", nullptr, "OUT OF DATE", 1},
    {45, "ERR045-DAY NOT VALID", nullptr, "NO VALID TIME", 1},
    {46, "ERR046-TIMESLICE NOT VALID", nullptr, "NO VALID TIME", 1},
    {47, "ERR047-ANTI PASS BACK", u"本段已付款", "ANTI PASS BACK", 0},
    {48, "ERR048-LINE NOT ALLOWED", nullptr, "LINE NOT ALLOWED", 1},
    {55, "ERR055-FARE TOO HIGH", nullptr, "FARE TOO HIGH", 1},
    {63, "ERR063-USE BY DATE", nullptr, "USE BY DATE", 0},
    {107, "ERR107-CARD WITH BLOCKED FLAG", u"卡片禁用", "BLOCKED", 1},
    {108, "ERR108-ISSUANCE REJECT", nullptr, "ISSUANCE REJECT", 1},
    {109, "ERR109-NO ENTRY", u"本段已付款", "NO ENTRY FOUND", 1},
    {110, "ERR110-NO EXIT", u"本段已付款", "NO EXIT FOUND", 1},
    {111, "ERR111-TOO MUCH TIME IN STATION", nullptr, "TOO MUCH TIME", 1},
    {113, "ERR113-BUS TYPE NOT ALLOWED", nullptr, "BUS NOT ALLOWED", 0},
    {114, "ERR114-TRAVEL TIME BYPASSED", nullptr, "TRAV TIME BYPASS", 1},
    {117, "ERR117-OVERVALUED CARD", nullptr, "OVERVALUED CSC", 0},
    {119, "ERR119-Status Error", nullptr, "STATUS ERROR", 1},
    {121, "ERR121-CHECKSUM ERROR", nullptr, "CHECKSUM ERROR", 0},
    {122, "ERR122-ACCESS RIGHTS ERROR", nullptr, "ACCESS ERROR", 0},
    {123, "ERR123-KEY SET ERROR", nullptr, "KEY SET ERROR", 0},
    {124, "ERR124-BAD PHYSICAL FORMAT", nullptr, "BAD PFC", 0},
    {125, "ERR125-ASN NOT FOUND", nullptr, "ASN NOT FOUND", 0},
    {126, "ERR126-FAT ERROR", nullptr, "FAT ERROR", 0},
    {127, "ERR127-C. NOT STILL READ", nullptr, "NOT STILL READ", 0},
    {128, "ERR128-DIFFERENT DRIVER", nullptr, "NO SAME DRIVER", 0},
    {129, "ERR129-ENTRY TO CREATE", nullptr, "ENTRY TO CREATE", 0},
    {131, "ERR131-ENTRY NOT PERMITED", nullptr, "ENTRY FORBIDDEN", 1},
    {132, "ERR132-EXIT NOT PERMITED", nullptr, "EXIT FORBIDDEN", 1},
    {133, "ERR133-CSCA BLOC READ ERROR", nullptr, "CSC READ ERROR", 0},
    {134, "ERR134-CSCA ERROR IN LO", nullptr, "CSC ERROR IN LO", 0},
    {136, "ERR136-AOC ERROR", nullptr, "AOC ERROR", 0},
    {137, "ERR137-CARD TYPE NOT ALLOWED", nullptr, "TYPE NO ALLOWED", 0},
    {138, "ERR138-PROFILE NOT ALLOWED", nullptr, "PROFILE NO ALLOW", 0},
    {139, "ERR139-SALE FORBIDDEN IN ENTRY", nullptr, "SALE FORBIDDEN", 0},
    {140, "ERR140-TOO MUCH RECHARGING", nullptr, "TOO MUCH RECHARG", 0},
    {141, "ERR141-NO RECHARGING FOR THIS FP", nullptr, "NO RECHARGING", 0},
    {142, "ERR142-FP NOT ALLOWED", nullptr, "FP NOT ALLOWED", 0},
    {143, "ERR143-FP HAS BEEN USED", nullptr, "FP USED", 0},
    {144, "ERR144-ADD VALUE TOO HIGH", nullptr, "VALUE TOO HIGH", 0},
    {145, "ERR145-NOTHING TO CHANGE", nullptr, "NOTH. TO CHANGE", 0},
    {147, "ERR147-FP NOT INITIALIZED", nullptr, "FP NOT INIT.", 0},
    {148, "ERR148-CARD TOTALY REFUNDED", nullptr, "TOTALY REFUNDED", 0},
    {149, "ERR149-LIFE CARD EXPIRED", nullptr, "LIFE CARD EXP", 0},
    {150, "ERR150-NOT SAME CARD", nullptr, "NOT SAME CARD", 0},
    {151, "ERR151-ENTRY TO CREATE FAIL", nullptr, "CREATE ENTR FAIL", 1},
    {152, "ERR152-BAD TP GLOBAL VERSION", nullptr, "BAD GLOBAL VERS.", 0},
    {153, "ERR153-FINE EXIT IN SAME STATION", nullptr, "FINE SAME ST.", 1},
    {154, "ERR154-FINE TRAVEL BYPASSED", nullptr, "FINE DELAY BYPAS", 1},
    {155, "ERR155-MULTIVALIDATION FORBIDDEN", nullptr, "NO MULTI-VAL", 0},
    {156, "ERR156-COUNTERFEIT TOCKET", nullptr, "COUNTERFEIT", 0},
    {157, "ERR157-NO ADJUSTEMENT NEEDED", nullptr, "NO ADJ. NEEDED", 0},
    {158, "ERR158-FINE AMOUNT TOO HIGHT", nullptr, "FINE TOO HIGH", 0},
    {159, "ERR159-MAC Error", nullptr, "MAC ERROR", 0},
    {160, "ERR160-DelayAfterSaleExceeded", nullptr, "DELAY EXCEEDED", 1},
    {161, "ERR161-TOO EARLY EXIT", nullptr, "TOO EARLY EXIT", 1},
    {162, "ERR162-TOO EARLY EXIT ALLOWED", nullptr, "TOO EARLY EX ALL", 1},
    {163, "ERR163-BMF not Found", nullptr, "BMF MISSING", 0},
    {164, "ERR164-PPFATAB file not found", nullptr, "PPFATAB MISSING", 0},
    {165, "ERR165-AFCSOSP file not found", nullptr, "AFCSOSP MISSING", 0},
    {166, "ERR166-BMF buffer Full", nullptr, "BMF BUFFER FULL", 0},
    {167, "ERR167-EOD max value Error", nullptr, "EOD MAX VALUE", 0},
    {168, "ERR168-NOT ALL ITEM IN TEST MODE", nullptr, "TEST MODE", 0},
    {169, "ERR169-NotSaleStation", nullptr, "NOT SALE STATION", 1},
    {170, "ERR170-Suspect Ticket", nullptr, "SUSPECT TICKET", 1},
    {201, "ERR201-OverStaying", nullptr, "OVERSTAYING", 1},
    {202, "ERR202-OverTravel", nullptr, "OVERTRAVEL", 1},
    {203, "ERR203-OverStayingTravel", nullptr, "OVERSTAYING TRAV", 1},
    {204, "ERR204-AgentNotInWhiteList", nullptr, "NO IN WHITE LIST", 1},
    {205, "ERR205-CommemorativeNotAccepted", nullptr, "NO COMMEMORATIVE", 1},
    {206, "ERR206-NotValidStation", nullptr, "STATION UNVALID", 0},
    {207, "ERR207-Delay Entry-Exit same STP", nullptr, "DELAY E-S SAME S", 1},
};

std::string Padded(const char* text, std::size_t width) {
    std::string padded(text);
    if (padded.size() < width) padded.append(width - padded.size(), ' ');
    return padded;
}

}  // namespace

void TP_SetErrorEntry(unsigned code, const char* errorText, const char16_t* passengerText, const char* displayText,
                      std::uint8_t recordOnCard, std::uint8_t display, std::uint8_t third, std::uint8_t fourth,
                      std::uint8_t fifth, std::uint8_t sixth) {
    TpErrorEntry& entry = g_table[code % kTpErrorTableSize];
    std::memset(entry.DisplayText, 0, sizeof entry.DisplayText);
    std::memset(entry.ErrorText, 0, sizeof entry.ErrorText);
    std::memset(entry.PassengerText, 0, sizeof entry.PassengerText);  // packed: no reference to a unit
    if (errorText != nullptr && std::strlen(errorText) < sizeof entry.ErrorText) {
        std::memcpy(entry.ErrorText, errorText, std::strlen(errorText));
    }
    if (displayText != nullptr && std::strlen(displayText) < sizeof entry.DisplayText) {
        std::memcpy(entry.DisplayText, displayText, std::strlen(displayText));
    }
    if (passengerText != nullptr) {
        std::size_t n = 0;
        while (passengerText[n] != 0) ++n;
        if (n < sizeof entry.PassengerText / sizeof(char16_t)) {
            std::memcpy(entry.PassengerText, passengerText, n * sizeof(char16_t));
        }
    }
    entry.RecordOnCard = recordOnCard;
    entry.Display = display;
    entry.Third = third;
    entry.Fourth = fourth;
    entry.Fifth = fifth;
    entry.Sixth = sixth;
}

void TP_BuildErrorTable() {
    std::memset(g_table, 0, sizeof g_table);
    for (const Row& row : kRows) {
        const std::string error = Padded(row.error, row.code == 15 ? 30 : 32);
        const std::string display = Padded(row.display, 16);
        TP_SetErrorEntry(row.code, error.c_str(), row.passenger, display.c_str(), row.record, row.code == 0 ? 0 : 1,
                         row.code == 15 ? 1 : 0, 3, row.code == 31 ? 1 : 0, row.code == 31 ? 1 : 0);
    }
}

const TpErrorEntry& TP_ErrorTable(unsigned code) { return g_table[code % kTpErrorTableSize]; }

void TP_SignalRefusal() {
    TP_SetSignal(1, 1, 3000, 0);
    TP_SetSignal(5, 1, 3000, 0);
    for (unsigned output = 2; output <= 4; ++output) TP_SetSignal(output, 0, 0, 0);
    TP_SetSignal6(2, 4, 50, 20);
}
