/*
 * Runs two compound control commands by turning them into calls of the CentralCall function handed
 * in. Sequence splits its text at semicolons, then sends one "write" per telecommand step and
 * sleeps on the calling thread for a pause. FtpContext rewrites positional words as numbered
 * parameters of a single "root" call. Nothing is kept between commands, and an empty result tells
 * the caller that the verb belongs to someone else.
 */
#include "sim/central/TelecommandScript.h"

#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

namespace sim::central {

namespace {

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string Sequence(const std::string& arguments, const CentralCall& call) {
    std::istringstream words(arguments);
    std::string ior;
    words >> ior;
    std::string rest;
    std::getline(words >> std::ws, rest);
    std::vector<std::string> steps;
    // With "a;b" the size is 3: start 0 gives end 1 and "a", start 2 finds no semicolon, so end
    // becomes 3 and gives "b", and start 4 ends the loop. Blank pieces are dropped, so "a;;b" has
    // two steps and an error in b is reported at 2.
    for (std::size_t start = 0; start <= rest.size();) {
        const std::size_t end = std::min(rest.find(';', start), rest.size());
        if (std::string step = Trim(rest.substr(start, end - start)); !step.empty()) steps.push_back(step);
        start = end + 1;
    }
    if (ior.empty() || steps.empty()) return "error usage";
    int written = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        std::istringstream step(steps[i]);
        std::string first;
        step >> first;
        if (first == "pause") {
            // A step of just "pause" leaves ms at -1 and is refused below.
            long ms = -1;
            step >> ms;
            if (ms < 0) return "error at " + std::to_string(i + 1) + ": pause needs milliseconds";
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            continue;
        }
        const std::string answer = call("write", ior + " " + steps[i]);
        // Only an answer that begins with "ok" lets the script go on. Steps already written stay
        // written, since nothing is undone on an error.
        if (answer.rfind("ok", 0) != 0) return "error at " + std::to_string(i + 1) + ": " + answer;
        ++written;
    }
    return "ok " + std::to_string(written);
}

std::string FtpContext(const std::string& arguments, const CentralCall& call) {
    std::istringstream words(arguments);
    std::string ior, host, login, password, upload, eod;
    words >> ior >> host >> login >> password >> upload >> eod;
    // The words fill in order, so a password that is present proves that the IOR, host and login
    // are too.
    if (password.empty()) return "error usage";
    // The parameter types of the central interface: 1 FTP server, 2 login, 3 password, 5 UD, 6 EOD.
    std::string station = ior + " station 1=" + host + " 2=" + login + " 3=" + password;
    if (!upload.empty()) station += " 5=" + upload;
    // The second folder can only be given after the first, because both are told apart by
    // position.
    if (!eod.empty()) station += " 6=" + eod;
    return call("root", station);
}

}  // namespace

std::string TelecommandScriptCommand(const std::string& verb, const std::string& arguments, const CentralCall& call) {
    if (verb == "sequence") return Sequence(arguments, call);
    if (verb == "ftpcontext") return FtpContext(arguments, call);
    return {};
}

}  // namespace sim::central
