#pragma once
// The receipt layouts of the receipt printer service: for each pair
// (receipt number, group number) the items of that group by identifier,
// built from the sections "RECEIPT CONF COMPONENT" and "RECEIPT CONF TYPE"
// of the service's settings. A rebuild and a copy never overlap.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/RecursiveLock.h"
#include "Services/receiptprinter/ReceiptItemConfig.h"

class CIniFile;
class CTrace;

// Items of one group by identifier, and the groups of one receipt by number.
using ReceiptGroup = std::map<std::int32_t, ReceiptItemConfig>;
using ReceiptLayout = std::map<std::int32_t, ReceiptGroup>;

class CReceiptLayouts {
public:
    static constexpr std::string_view kComponentSection = "RECEIPT CONF COMPONENT";
    static constexpr std::string_view kTypeSection = "RECEIPT CONF TYPE";
    static constexpr std::int32_t kFirstGroup = 0;
    static constexpr std::int32_t kLastGroup = 9;

    // Clears the layouts and builds them again; 0, or 5 when a section is
    // missing (traced after `componentName`).
    int Load(const CIniFile& settings, CTrace& trace, std::string_view componentName);

    // The groups 0 to 9 of the receipt replace the caller's entries of the
    // same numbers; 0 when at least one was copied, else 5.
    int CopyLayout(std::int32_t receipt, ReceiptLayout& layout) const;

private:
    mutable platform::RankedMutex m_lock{platform::locks::kReceiptLayouts};
    std::map<std::pair<std::int32_t, std::int32_t>, ReceiptGroup> m_layouts;
};

namespace receiptconfig {

// sscanf's reading of decimal numbers separated by `separator` and blanks
// ("%d, %d, ..."): each number read is stored in its place of `values`, the
// others are left as they were; the count read. `firstWidth` limits the
// characters of the first number (0 for none), as "%03d" does.
int ScanNumbers(std::string_view text, std::int32_t* values, int count, std::size_t firstWidth = 0);

}  // namespace receiptconfig
