/*
 * Fills SMsgComSettings in two steps: LoadMsgComSettings resets the struct to its defaults and
 * reads the ini file, and ReloadMsgComParameters overwrites just the two delays from the
 * parameters component. The reload has to follow the load, because the load's reset puts the
 * delays back to 90 and 900 seconds. Unusable numbers are replaced or ignored with a warning or
 * trace line, so the load itself returns nothing to its caller.
 */
#include "MsgCom/MsgComSettings.h"

#include <string>

#include <arpa/inet.h>

#include "Data/IParameters.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"

namespace {

constexpr std::string_view kSection = "MSGCOM";

// A port setting: below 1 (or beyond 16 bits) the default is used, warned.
int ReadPort(const CIniFile& ini, const char* key, int fallback, CTrace& trace, const char* warned, const char* used) {
    int read = fallback;
    ini.GetIntKey(kSection, key, read, fallback);
    // A read of 0 or 70000 gives the fallback: with 10002 as the fallback, 70000 is traced as read
    // 70000, considered 10002. The result lies in 1 to 65535 as long as the fallback does, which
    // is what lets the caller narrow the UDP port to 16 bits without loss.
    const int considered = (read < 1 || read > 65535) ? fallback : read;
    if (considered != read) {
        trace.Trace(CTrace::kWarning, 0, __FILE__, __LINE__, warned, read, considered);
    } else {
        trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, used, considered);
    }
    return considered;
}

// Updates one delay; the getter comes in as a member pointer so that both delays follow the same
// rules. `exists` is set here but not cleared, so successive calls can share one flag. It is set
// as soon as the field is present, even when the value is then rejected and `current` keeps what
// it had.
void ReloadDelay(IParameters& parameters, int field, std::uint32_t& current, int (IParameters::*read)(int),
                 const char* taken, const char* kept, const char* missing, CTrace& trace, bool& exists) {
    if (!parameters.DoesFieldExist(field, 0, 0)) {
        trace.Trace(CTrace::kWarning, 0, __FILE__, __LINE__, missing, static_cast<int>(current));
        return;
    }
    exists = true;
    const int value = (parameters.*read)(0);
    // The sign is tested before the cast: -1 turned into an unsigned 32-bit number would be a
    // delay of 4294967295 seconds.
    if (value > 0) {
        current = static_cast<std::uint32_t>(value);
        trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, taken, value);
    } else {
        trace.Trace(CTrace::kWarning, 0, __FILE__, __LINE__, kept, value, static_cast<int>(current));
    }
}

}  // namespace

void LoadMsgComSettings(SMsgComSettings& settings, CTrace& trace) {
    settings = SMsgComSettings{};
    const CIniFile ini("MsgCom");
    ini.GetBoolKey(kSection, "PerformWarmAuthentication", settings.performWarmAuthentication, true);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "In LoadConfig() - From .ini - DoWarmAuthentication=%d",
                settings.performWarmAuthentication ? 1 : 0);
    settings.orbPort = ReadPort(ini, "OrbPort", 10002, trace, "In LoadConfig() - From .ini - OrbPort=%d, Considered=%d",
                                "In LoadConfig() - From .ini - OrbPort=%d");
    settings.udpPort = static_cast<std::uint16_t>(ReadPort(ini, "UdpPort", 37026, trace,
                                                           "In LoadConfig() - From .ini - UdpPort=%d, Considered=%d",
                                                           "In LoadConfig() - From .ini - UdpPort= %d"));
    ini.GetBoolKey(kSection, "ReadStationIdFromUdpPacket", settings.readStationIdFromUdpPacket, false);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "In LoadConfig() - From .ini - ReadStationIdFromUdpPacket = %d",
                settings.readStationIdFromUdpPacket ? 1 : 0);
    int level = 5;
    ini.GetIntKey(kSection, "TraceLevel", level, 5);
    // Levels 0 to 5 are taken as read; -1 or 7 becomes 5. The level takes effect at SetTraceLevel
    // below, so the lines up to there are still traced at the level the trace had before the call.
    if (level < 0 || level > 5) {
        trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> MSGCOM TRACE LEVEL READ TO %d SO SET TO %d",
                    level, 5);
        level = 5;
    } else {
        trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> MsgCom Trace Level set to %d", level);
    }
    settings.traceLevel = level;
    trace.SetTraceLevel(level);
    std::string addresses;
    ini.GetKey(kSection, "CentralAddresses", addresses);
    settings.centralAddresses = ParseCentralAddresses(addresses, trace);
    // Shows the raw text beside the number of addresses parsed from it, so a count lower than the
    // entries written reveals that some were skipped.
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "In LoadConfig() - From .ini - CentralAddresses=%s (%d)",
                addresses.c_str(), static_cast<int>(settings.centralAddresses.size()));
    int signedChallenge = 0;
    ini.GetIntKey(kSection, "SignedChallenge", signedChallenge, 0);
    if (signedChallenge != 0 && signedChallenge != 1) {
        // Anything but the plain form asks for a check: the signed one.
        trace.Trace(CTrace::kWarning, 0, __FILE__, __LINE__,
                    "In LoadConfig() - From .ini - SignedChallenge=%d, Considered=1", signedChallenge);
        signedChallenge = 1;
    } else {
        trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "In LoadConfig() - From .ini - SignedChallenge=%d",
                    signedChallenge);
    }
    // Either 0 or 1 by now: a setting of 2 or -1 has become 1.
    settings.signedChallenge = signedChallenge;
}

int ReloadMsgComParameters(SMsgComSettings& settings, CTrace& trace) {
    IParameters* const parameters = FindComponent<IParameters>(PARAM_COMP);
    // Without the component both delays stay as they are, and the caller gets the same 2 as when
    // neither field exists.
    if (!parameters) {
        trace.Warning("In ReloadConfig() - Unable to retrieve IParameters interface", 0, __FILE__, __LINE__);
        return 2;
    }
    bool exists = false;
    ReloadDelay(*parameters, 72, settings.authenticationPeriod, &IParameters::Get_AuthenticationPeriod,
                "In ReloadConfig() - AuthenticationPeriod from EOD=%ds",
                "In ReloadConfig() - AuthenticationPeriod from EOD=%ds, Considered=%ds",
                "In ReloadConfig() - Unable to retrieve E_EWS_AUTHENTICATIONPERIOD from EODs actual value=%ds", trace,
                exists);
    ReloadDelay(*parameters, 73, settings.saccomTimeout, &IParameters::GetMaxTimeWithoutCentralAnswer,
                "In ReloadConfig() - SaccomTimeout from EOD=%ds",
                "In ReloadConfig() - SaccomTimeout from EOD=%ds, Considered=%ds",
                "In ReloadConfig() - Unable to retrieve E_EWS_TIMEWITHOUTSCANSWER from EODs actual value=%ds", trace,
                exists);
    // Tells whether a field was present, not whether a delay changed: field 72 holding 0 with
    // field 73 absent still returns 0, and both delays are kept.
    return exists ? 0 : 2;
}

std::vector<std::uint32_t> ParseCentralAddresses(std::string_view text, CTrace& trace) {
    std::vector<std::string> entries;
    SplitCommaList(text, entries);
    std::vector<std::uint32_t> addresses;
    for (const auto& entry : entries) {
        // Empty entries are passed over silently, unlike malformed ones, so an empty setting
        // leaves no error in the trace.
        if (entry.empty()) continue;
        in_addr address{};
        if (::inet_pton(AF_INET, entry.c_str(), &address) == 1) {
            addresses.push_back(address.s_addr);
        } else {
            trace.Trace(CTrace::kError, 0, __FILE__, __LINE__,
                        "In LoadConfig() - CentralAddresses: '%s' is not an IPv4 address, skipped", entry.c_str());
        }
    }
    return addresses;
}
