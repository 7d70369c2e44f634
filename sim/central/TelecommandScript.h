#pragma once
// centralsim's scripted telecommands and station contexts, as control commands:
//   sequence <controller IOR> TAG KIND [VALUES...] ; pause MS ; TAG KIND [VALUES...] ...
//          writes each telecommand in turn (KIND and VALUES as for "write"), waiting MS
//          milliseconds where a pause stands; "ok N" after N writes, or the first error
//          ("error at K: ...", K counting from 1)
//   ftpcontext <EqRoot IOR> HOST LOGIN PASSWORD [UD-FOLDER [EOD-FOLDER]]
//          setStationContext naming that FTP server, its login and password and the folders
#include <functional>
#include <string>

namespace sim::central {

// What a script hands on: the verb ("write" or "root") and its arguments; the answer.
using CentralCall = std::function<std::string(const std::string& verb, const std::string& arguments)>;

// A command of the list above; "" when the verb is not one of them.
std::string TelecommandScriptCommand(const std::string& verb, const std::string& arguments, const CentralCall& call);

}  // namespace sim::central
