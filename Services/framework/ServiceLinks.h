#pragma once
// What a service is given at construction: where it posts its events and
// subscribes, the mode manager through which it finds its peers, and the
// histories it writes.
class CHistories;
class IEventBus;
class IModeAccess;

struct SServiceLinks {
    IEventBus* events = nullptr;
    IModeAccess* mode = nullptr;
    // The mode manager's histories; none: nothing is recorded.
    CHistories* histories = nullptr;

    // The program's dispatcher and the mode manager's process-wide link as they stand now, no
    // histories: the default of a service made outside the factory (tests, tools).
    static SServiceLinks Process();
};
