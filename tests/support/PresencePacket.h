#pragma once
// One presence packet of the central system to a loopback UDP port: the seven numbers
// (1 to 6 and `seq`) big-endian, then the reference text.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "MsgCom/IUdpObserver.h"

namespace testsupport {

inline void SendPresence(std::uint16_t port, std::uint32_t seq, const std::string& reference = "IOR:00") {
    std::vector<char> bytes(sizeof(SpsUdpPacket), 0);
    const std::uint32_t numbers[7] = {1, 2, 3, 4, 5, 6, seq};
    for (int i = 0; i < 7; ++i) {
        const std::uint32_t wire = htonl(numbers[i]);
        std::memcpy(bytes.data() + 4 * i, &wire, 4);
    }
    std::memcpy(bytes.data() + offsetof(SpsUdpPacket, SpsReference), reference.data(),
                std::min(reference.size(), SpsUdpPacket::kReferenceSize));
    const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(sock, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
    ::close(sock);
}

}  // namespace testsupport
