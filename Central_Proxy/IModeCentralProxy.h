#pragma once
// What the mode manager asks of the central proxy, and the parameter version
// entry it hands over.
#include <cstdint>
#include <span>

#include "Data/LogEventRecords.h"
#include "KivCore/Modes.h"

#pragma pack(push, 1)
// One parameter version, built from a version record with a name.
struct SVersionEntry {
    char16_t name[100];
    char16_t version[60];  // the version number as decimal text
    char16_t kind;         // u'F' future, u'A' current
    std::uint8_t zero1[10];
    std::uint8_t position;  // low byte of the record's type
    std::uint8_t zero2[15];
};
#pragma pack(pop)
static_assert(sizeof(SVersionEntry) == 348);

class IModeCentralProxy {
public:
    virtual ~IModeCentralProxy() = default;
    virtual void SetMode(EMode mode) = 0;
    // A status change of the supervision tag `kind`; the record's first field is the kind.
    virtual int SetStatusChangeEvent(std::int32_t kind, const RStatusEvent& record) = 0;
    // The parameter versions as a status change; `work` is filled by the proxy.
    virtual int SetStatusVersionChangeEvent(RStatusEvent& work, std::span<const SVersionEntry> entries) = 0;
    // Answers of the telecommands asking for the versions.
    virtual int SendParamVersions(std::span<const SVersionEntry> entries) = 0;
    virtual int SendSoftwareVersions(std::span<const SSoftwareVersionEntry> entries) = 0;
    // Answers a telecommand: result 1 done, 2 refused, 3 nothing to do.
    virtual int SetCompletionResponse(std::int32_t code, std::int32_t result) = 0;
    virtual bool GetPendingFlag() = 0;
    virtual void ClearPendingFlag() = 0;
    virtual int ComputeLogFiles(std::int32_t criterion, std::int32_t value) = 0;
};
