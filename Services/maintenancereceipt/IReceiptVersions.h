#pragma once
// What the operational-data receipt reads of the version manager: the
// current and future versions of the parameter files and software.
#include <cstdint>
#include <string>
#include <vector>

struct ReceiptVersion {
    bool future = false;
    std::string name;
    std::int32_t version = 0;
    std::int64_t date = 0;  // seconds since 1970
};

class IReceiptVersions {
public:
    virtual ~IReceiptVersions() = default;
    // At most 88 records, in the manager's order.
    virtual std::vector<ReceiptVersion> GetReceiptVersions() = 0;
};
