#pragma once
// The banknote recycler driver's reports, called on the recycler library's threads.
#include <cstdint>

class IBnaResp {
public:
    // A payment note reached the escrow; amount in tenths.
    virtual void OnBnaEscrowResp(std::uint32_t amount) = 0;
    // A maintenance note reached the escrow; amount in tenths.
    virtual void OnBnaMaintEscrowResp(std::uint32_t amount) = 0;
    // A payment cash-in ended: amount in whole units, number of notes, the seven
    // note counts by note index (valid during the call).
    virtual void OnBnaBoxResp(std::uint32_t amount, std::uint32_t notes, const std::uint32_t* noteCounts) = 0;
    virtual void OnBnaMaintBoxResp(std::uint32_t amount, std::uint32_t notes, const std::uint32_t* noteCounts) = 0;
    // The cash box came out or back.
    virtual void OnBnaSensorResp(bool boxIn, bool firstPolling) = 0;
    virtual void OnBnaDisconnectResp(bool connected) = 0;
    virtual void OnBnaOOSResp(bool outOfService) = 0;

protected:
    ~IBnaResp() = default;
};
