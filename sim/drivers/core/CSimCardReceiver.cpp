/*
 * Maps the control words "card insert" and "card remove" to a receiver event and a command for the
 * device at the next index, in opposite orders for the two directions. The plain receiver calls
 * only go to Call under their own names.
 */
#include "sim/drivers/core/CSimCardReceiver.h"

#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ExecCommands.h"
#include "sim/drivers/core/CSimInstance.h"

std::string CSimCardReceiver::Reader(const std::string& words) {
    // A receiver at index 2 sends "device 3 card remove".
    return Instance().Execute("device " + std::to_string(Index() + 1) + " " + words);
}

bool CSimCardReceiver::Control(const std::vector<std::string>& words, std::string& answer) {
    if (words.size() < 2 || words[0] != "card" || (words[1] != "insert" && words[1] != "remove")) return false;
    const bool insert = words[1] == "insert";
    std::uint32_t result = 0;
    auto raise = [&](std::uint32_t xfsCommand) {
        // `result` is captured by reference and read right after Run returns, so the job must have
        // finished by then.
        Instance().Worker().Run([&] { result = RaiseAuto(xfsCommand, INTA_EVENT_SUCCESS, {}); });
    };
    if (insert) {
        raise(EXEC_CR_CARD_INSERTED);
        // A nonzero result ends the insertion here: the reader never gets the card, and the number
        // is the answer.
        if (result != 0) {
            answer = "OK " + std::to_string(result);
            return true;
        }
        answer = Reader("card place" + (words.size() > 2 ? " " + words[2] : std::string()));
    } else {
        Reader("card remove");
        raise(EXEC_CR_CARD_REMOVED);
        answer = "OK " + std::to_string(result);
    }
    return true;
}

std::uint32_t CSimCardReceiver::AcceptReceiveCard() { return Call("AcceptReceiveCard"); }
std::uint32_t CSimCardReceiver::DenyReceiveCard() { return Call("DenyReceiveCard"); }
std::uint32_t CSimCardReceiver::ReturnReceiverCard() { return Call("ReturnReceiverCard"); }
std::uint32_t CSimCardReceiver::TrashReceiveCard() { return Call("TrashReceiveCard"); }
std::uint32_t CSimCardReceiver::ReInitCardReceiver() { return Call("ReInitCardReceiver"); }
std::uint32_t CSimCardReceiver::ResetTrashAR() { return Call("ResetTrashAR"); }
