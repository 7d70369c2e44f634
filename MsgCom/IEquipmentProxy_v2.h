#pragma once
// What the CORBA client and the equipment servants ask of the message-communication component.
#include <cstdint>
#include <string>
#include <vector>

#include "MsgCom/IUdpObserver.h"
#include "MsgCom/MsgComTypes.h"

class SupervisionTagReader;

// The values of a list of tags, in the list's order, in one buffer.
struct STagValues {
    struct Entry {
        bool found = false;
        std::uint32_t offset = 0;  // into `bytes`
        std::uint32_t size = 0;
    };
    std::vector<Entry> entries;
    std::vector<std::uint8_t> bytes;
};

class IEquipmentProxy_v2 : public virtual IUdpObserver {
public:
    // The tag's value for the central system; true when one was written.
    virtual bool GetTagValue(const char* name, std::uint8_t* buffer, std::uint32_t& size, std::uint32_t capacity) = 0;
    // The values of `names` for the central system's bulk read, each of at most `capacity` octets.
    virtual void GetTagValues(const std::vector<std::string>& names, std::uint32_t capacity, STagValues& values) {
        values.entries.assign(names.size(), {});
        values.bytes.clear();
        std::vector<std::uint8_t> buffer(capacity, 0);
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::uint32_t size = 0;
            if (!GetTagValue(names[i].c_str(), buffer.data(), size, capacity)) continue;
            values.entries[i] = {true, static_cast<std::uint32_t>(values.bytes.size()), size};
            values.bytes.insert(values.bytes.end(), buffer.begin(), buffer.begin() + size);
        }
    }
    // The central system reads a tag by itself (a read of SPSCOM keeps the link alive).
    virtual void OnCentralCommand(const char* name) = 0;
    virtual void TreatRcvTag(const char* name, const std::uint8_t* value, std::uint32_t size) = 0;
    virtual void TreatRcvStation(const StationContext& context) = 0;
    virtual void TreatRcvKey(std::int32_t keyType, std::int32_t keyVersion, const std::uint8_t* key,
                             std::uint32_t length) = 0;
    virtual void SetCertificateIds(std::int32_t mid1, std::int32_t did1, std::int32_t mid2, std::int32_t did2) = 0;
    virtual void GetCertificateIds(std::int32_t* mid1, std::int32_t* did1, std::int32_t* mid2, std::int32_t* did2) = 0;
    virtual void SetScIpAddress(const char16_t* address) = 0;
    // Whether a central call that changes the machine's state is allowed: from a
    // successful challenge until the link drops.
    virtual bool IsCentralChangeAllowed() = 0;
    // The component's supervision-tag dictionary, which the servants read.
    virtual const SupervisionTagReader& SupervisionTags() const = 0;
};
