#pragma once
// The message-communication component's settings: "MsgCom" [MSGCOM], and the
// two delays the central parameter files may give.
#include <cstdint>
#include <string_view>
#include <vector>

class CTrace;

struct SMsgComSettings {
    bool performWarmAuthentication = true;
    int orbPort = 10002;
    std::uint16_t udpPort = 37026;
    bool readStationIdFromUdpPacket = false;
    int traceLevel = 5;
    std::uint32_t saccomTimeout = 90;          // seconds
    std::uint32_t authenticationPeriod = 900;  // seconds
    // "CentralAddresses": the central systems' IPv4 addresses (network order); empty admits any.
    std::vector<std::uint32_t> centralAddresses;
    // "SignedChallenge": 0 the unsigned challenge of the central link, 1 challenges signed both ways.
    int signedChallenge = 0;
};

// Reads [MSGCOM] over the built-in defaults, tracing each value; sets the trace's level.
void LoadMsgComSettings(SMsgComSettings& settings, CTrace& trace);
// Takes the two delays from the parameters component: 0 when at least one field exists, else 2.
int ReloadMsgComParameters(SMsgComSettings& settings, CTrace& trace);
// A comma-separated list of dotted IPv4 addresses; an entry that is not one is traced and skipped.
std::vector<std::uint32_t> ParseCentralAddresses(std::string_view text, CTrace& trace);
