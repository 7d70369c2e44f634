/*
 * Turns text descriptions into the parameter records that a TpgContext points to, by encoding them
 * to XDR bytes and decoding those again. The constructor does both records, Bind lends their first
 * entries to a context, and the destructor frees what the decoder allocated, so the object must
 * outlive any use of those pointers.
 */
#pragma once
// Overall and fare-parameter records written by paramgen from descriptions and
// decoded by the data layer's XDR routines, as the bridge binds them.
#include <cstdint>
#include <cstring>
#include <string>

#include <rpc/xdr.h>

#include "Data/XdrParameterRecords.h"
#include "EodFixtureWriter.h"
#include "TpDll/TpgContext.h"

namespace tptest {

// One line of three stops 1, 2, 3 and its grid; product 311 the single-journey token.
inline constexpr const char* kDefaultOverall = "line=1 stops=3 stations=1:Alpha,2:Beta,3:Gamma";
inline constexpr const char* kDefaultFare = "grid=10,20,30,11,21,12 products=311 group.311=7:0:0 options.311=1/8/SJT";

class ParamRecords {
public:
    ParamRecords(const std::string& overall = kDefaultOverall, const std::string& fare = kDefaultFare) {
        Decode(paramgen::EncodeOverall(paramgen::Parse(overall)), m_overall, xdr_OverallParamFile);
        Decode(paramgen::EncodeFareParameters(paramgen::Parse(fare)), m_fare, xdr_EodFile);
    }
    ~ParamRecords() {
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_OverallParamFile), reinterpret_cast<char*>(&m_overall));
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_EodFile), reinterpret_cast<char*>(&m_fare));
    }
    // A copy would share the decoded memory and free it twice.
    ParamRecords(const ParamRecords&) = delete;
    ParamRecords& operator=(const ParamRecords&) = delete;

    // Null when there are no entries, which is also the state after a failed decode.
    OverallParamSet* Overall() { return m_overall.Entries.count > 0 ? &m_overall.Entries.items[0].Set : nullptr; }
    FareParameters* Fare() { return m_fare.Entries.count > 0 ? &m_fare.Entries.items[0].Fare : nullptr; }
    void Bind(TpgContext& context) {
        context.OverallSystemParameters = Overall();
        context.FareParameters = Fare();
    }

private:
    template <typename Record>
    static void Decode(paramgen::Bytes bytes, Record& record, bool_t (*routine)(XDR*, Record*)) {
        // XDR allocates storage for null pointers while decoding, so the record must start zeroed.
        std::memset(static_cast<void*>(&record), 0, sizeof record);
        XDR stream;
        xdrmem_create(&stream, reinterpret_cast<char*>(bytes.data()), static_cast<u_int>(bytes.size()), XDR_DECODE);
        if (!routine(&stream, &record)) {
            xdr_free(reinterpret_cast<xdrproc_t>(routine), reinterpret_cast<char*>(&record));
            // Clears what the partial decode left, so that the destructor finds nothing to free
            // and count is 0.
            std::memset(static_cast<void*>(&record), 0, sizeof record);
        }
        xdr_destroy(&stream);
    }

    OverallParamFile m_overall;
    EodFile m_fare;
};

}  // namespace tptest
