#pragma once
// The board behind the stand-in: an input image reported through the
// registered callback on a thread of its own, a connected flag, a version
// text and a record of the outputs driven. Control socket
// $KIV_ROOT/Run/dio.sock, opened by the first start:
//   input <n> <value>   set board input n (0..7) and report the image
//   connected <0|1>     what GetIsDIOConnected answers
//   start <0|1>         what SendStartDIO answers
//   version <text>      what GetDIOVersion answers
//   outputs             the outputs driven, in order, joined by ","
//   clear               forget the outputs
//   status              "starts=<n> reports=<n> callback=<0|1>"
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rororoduz/include/IDIOResp.h"
#include "sim/control/ControlServer.h"

namespace sim {

class SimDioBoard {
public:
    // One per process by nature: the library's functions carry no board to choose.
    static SimDioBoard& Instance();
    ~SimDioBoard();

    bool Start();
    const char* Version();
    void Status(std::uint8_t* inputs);
    bool Connected();
    void SetResp(IDIOResp* resp);
    // Records the output and answers true.
    bool Output(const std::string& name);

private:
    SimDioBoard();
    std::string Control(const std::string& command);
    void Reporter();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::array<std::uint8_t, 8> m_inputs{};
    bool m_pending = false;
    bool m_quit = false;
    bool m_connected = true;
    bool m_startResult = true;
    std::string m_version = "1.0.0";
    std::vector<std::string> m_outputs;
    int m_starts = 0;
    int m_reports = 0;

    std::mutex m_respLock;  // held while the callback runs, so withdrawing it waits for the call
    IDIOResp* m_resp = nullptr;
    std::atomic<bool> m_hasResp{false};

    ControlServer m_control;
    std::thread m_reporter;
};

}  // namespace sim
