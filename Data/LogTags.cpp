/*
 * Translates between tag names and their numbers, and from command codes to the names used for
 * them. A tag's number is its position in kTags, which EventTag reads by index and the two search
 * functions read by name. TagIndex holds back five names that TableIndex does find, so the two are
 * not interchangeable. The command functions share Lookup, which picks one column of CommandTable
 * and answers a fixed name when there is no entry. All tables are constant.
 */
#include "Data/LogTags.h"

#include <array>
#include <map>

namespace logtags {
namespace {

// The position is the number, and logsynthetic::Compute uses the same numbers (METSER 2, METBIL
// 134), so a name inserted in the middle would shift all that follow. Empty strings hold unused
// places. Too many names fail to compile, but missing ones leave empty entries at the end.
constexpr std::array<std::string_view, 171> kTags = {
    "",       "",       "METSER", "MODSTA", "LOGON",  "INTRST", "",       "FIDSTA", "SPSCOM", "METPSU", "PWRSTA",
    "METEMM", "DATNFU", "DATFUL", "TIMDIS", "METCSC", "CSCCOM", "CSCSTA", "METEOD", "VERSUS", "EODFAI", "PAPEMP",
    "METCHS", "CVAULF", "CVAUPO", "CVAUEX", "CVAUIN", "CHGSTA", "CACCST", "CACCOM", "SHUERR", "ESCERR", "HO1STA",
    "HO1EMP", "HO1POS", "HO1AEX", "HO1AIN", "HO1ERR", "HO2STA", "HO2EMP", "HO2POS", "HO2AEX", "HO2AIN", "HO2ERR",
    "DR1STA", "DR1POS", "DR1AEX", "DR1AIN", "DR1ERR", "DR1SEJ", "DR2STA", "DR2POS", "DR2AEX", "DR2AIN", "DR2ERR",
    "DR2SEJ", "DR3STA", "DR3POS", "DR3AEX", "DR3AIN", "DR3ERR", "DR3SEJ", "DR4STA", "DR4POS", "DR4AEX", "DR4AIN",
    "DR4ERR", "DR4SEJ", "DR1EMP", "DR1LOW", "DR1ULF", "DR1ULH", "DR2EMP", "DR2LOW", "DR2ULF", "DR2ULH", "METBNA",
    "NVAULF", "NVAUPO", "NVAUEX", "NVAUIN", "NACCST", "NACCOM", "NOTJAM", "TEMOFR", "",       "STOCKS", "FSTOCK",
    "METTIM", "TODCOM", "TODSTA", "TODERR", "TOKERR", "RWTINC", "TOK1ST", "TOK1EP", "TOK1PO", "TOK1EX", "TOK1IN",
    "TOK1ER", "TOK2ST", "TOK2EP", "TOK2PO", "TOK2EX", "TOK2IN", "TOK2ER", "STKOUT", "STKDMP", "STKINI", "STKINF",
    "STKDSP", "PRTINC", "DISKER", "TAGRE1", "TAGRE2", "TAGRE3", "TAGRE4", "TAGRE5", "TAGCH1", "TAGCH2", "TAGCH3",
    "TAGCH4", "TAGCH5", "TAGER1", "TAGER2", "TAGER3", "TAGER4", "TAGER5", "TAGBO1", "TAGBO2", "TAGBO3", "TAGBO4",
    "TAGBO5", "ALABNA", "METBIL", "BI1STA", "BI1EMP", "BI1LOW", "BI1POS", "BI1AEX", "BI1AIN", "BI1ERR", "BI2STA",
    "BI2EMP", "BI2LOW", "BI2POS", "BI2AEX", "BI2AIN", "BI2ERR", "BI1MIX", "BI2MIX", "BIRSET", "BIPCOM", "",
    "TKBFUL", "TKBALF", "REFERR", "TKDNOP", "CHSNOP", "BNKNOP", "BILNOP", "CDRNOP", "COMTIM", "BIBFUL", "BIBPOS",
    "AVRWKO", "AVCLKO", "AVPTKO", "AVCKER", "TDRWKO", "VERSTA",
};

struct SCommandNames {
    // A null pointer in any column means that the code has no name of that kind.
    const char* central;
    const char* command;
    const char* ack;
};

const std::map<int, SCommandNames>& CommandTable() {
    static const std::map<int, SCommandNames> table = {
        {0, {"INIEOD", "COMEOD", "ACKEOD"}},  {1, {"SDATAF", "COMDAT", "ACKDAT"}}, {2, {"UPCURD", "COMCUR", "ACKCUR"}},
        {3, {"SDVERS", "COMVER", "ACKVER"}},  {4, {"OUTSCE", "COMOUT", "ACKOUT"}}, {5, {"INSVCE", "COMINS", "ACKINS"}},
        {7, {"FSTOCK", "COMFST", "ACKFST"}},  {8, {"NORMAL", nullptr, nullptr}},   {9, {"TMOMOD", nullptr, nullptr}},
        {11, {"FPMCHG", nullptr, nullptr}},   {12, {"UPLFIL", nullptr, "ACKUPL"}}, {13, {"STACLO", "COMCLO", "ACKCLO"}},
        {25, {"STOCKS", "COMSTO", "ACKSTO"}}, {26, {nullptr, "COMQRQ", "ACKQRQ"}}, {27, {nullptr, "VOCCHG", "VOCCHG"}},
        {28, {nullptr, nullptr, "ACKVOC"}},   {29, {nullptr, "VOCSTA", "VOCSTA"}}, {30, {nullptr, "COMVOC", nullptr}},
        {31, {"ACKPAY", "ACKPAY", "ACKPAY"}}, {32, {"COMPAY", "COMPAY", nullptr}}, {33, {nullptr, "ACKREF", "ACKREF"}},
        {34, {nullptr, "COMREF", nullptr}},   {35, {nullptr, "ACKEMO", "ACKEMO"}}, {36, {nullptr, "COMEMO", nullptr}},
        {37, {nullptr, "ACKCOI", "ACKCOI"}},  {38, {nullptr, "COMCOI", nullptr}},  {39, {nullptr, "ACKTOK", "ACKTOK"}},
        {40, {nullptr, "COMTOK", nullptr}},   {41, {nullptr, "COMTIM", "COMTIM"}}, {42, {nullptr, "ACKOFF", "ACKOFF"}},
        {43, {nullptr, "TKBPOS", "TKBPOS"}},  {44, {nullptr, "ACKEQU", "ACKEQU"}}, {45, {nullptr, "COMEQU", nullptr}},
    };
    return table;
}

std::string Lookup(int code, const char* SCommandNames::*column, const char* fallback) {
    const auto& table = CommandTable();
    const auto found = table.find(code);
    // An unknown code and a null column both end in the fallback; the null test is needed because
    // a std::string must not be built from a null pointer. Code 12 has no command name and gives
    // COMXXX, but its acknowledgement is ACKUPL.
    if (found == table.end() || found->second.*column == nullptr) return fallback;
    return found->second.*column;
}

}  // namespace

std::string_view EventTag(int index) {
    // The sign is tested before the cast, which would turn a negative index into a huge one. The
    // empty answer also stands for an unused place, such as 153.
    if (index < 0 || index >= static_cast<int>(kTags.size())) return {};
    return kTags[static_cast<std::size_t>(index)];
}

int TagIndex(std::string_view name) {
    if (name.size() > 7) name = name.substr(0, 7);
    // Without this test an empty name would match the empty entry at position 0.
    if (name.empty()) return kNoTag;
    // Entry 153 is empty in kTags, so the search below would not find this name.
    if (name == "BILNOG") return 153;
    for (std::size_t i = 0; i < kTags.size(); ++i) {
        if (kTags[i] != name) continue;
        // These names have a place in the table but are reported as no tag: CHGSTA gives kNoTag
        // here and 27 from TableIndex.
        if (name == "VERSUS" || name == "CHGSTA" || name == "STOCKS" || name == "FSTOCK" || name == "VERSTA") {
            return kNoTag;
        }
        return static_cast<int>(i);
    }
    return kNoTag;
}

// The plain position of a name, with none of the exclusions of TagIndex: FSTOCK gives 87.
int TableIndex(std::string_view name) {
    if (name.empty()) return kNoTag;
    if (name == "BILNOG") return 153;
    for (std::size_t i = 0; i < kTags.size(); ++i) {
        if (kTags[i] == name) return static_cast<int>(i);
    }
    return kNoTag;
}

// Code 6 is not in the table, so these three give CENTRA, COMXXX and ACKXXX for it.
std::string CentralCommandName(int code) { return Lookup(code, &SCommandNames::central, "CENTRA"); }
std::string CommandTag(int code) { return Lookup(code, &SCommandNames::command, "COMXXX"); }
std::string AckTag(int code) { return Lookup(code, &SCommandNames::ack, "ACKXXX"); }

}  // namespace logtags
