#pragma once
// Whether the TCP listener on a loopback port belongs to a given process, read from /proc.
#include <sys/types.h>
#include <cstdint>

// True when `pid` holds a listening TCP socket (IPv4 or IPv6) on `port`.
[[nodiscard]] bool ListenerBelongsTo(pid_t pid, std::uint16_t port);
