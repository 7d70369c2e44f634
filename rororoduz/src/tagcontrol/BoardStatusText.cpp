/*
 * Maps a one-byte board status code to a fixed English text through a single switch. It keeps no
 * state and allocates nothing: the returned pointers refer to string literals, so they stay valid
 * for the whole run and must not be freed. CTagControl passes byte 3 of a read-tag reply here and
 * traces the result, with a text of its own in place of null.
 */
#include "rororoduz/src/tagcontrol/BoardStatusText.h"

// The codes have gaps, so they cannot index a plain array of texts: 0x14 has an entry, 0x15 to
// 0x24 reach the default, and 0x25 has one again.
const char* BoardStatusText(std::uint8_t code) {
    switch (code) {
        case 0x00:
            return "No error";
        case 0x01:
            return "error in driver initial";
        case 0x02:
            return "error when driver open com port";
        case 0x03:
            return "driver happens error when terminating ";
        case 0x11:
            return "Error - No reply from MCB";
        case 0x12:
            return "Error - reader ID id incorrect or different has the id ask";
        case 0x13:
            return "Error - No tag Id in the write tag mesage";
        case 0x14:
            return "Error - Tag Id is write tag message is different as the one get previously";
        case 0x25:
            return "Error - Polling";
        case 0x26:
            return "Error - Writing tag";
        case 0x27:
            return "Error - Reading Tag";
        case 0x28:
            return "Error - Droping coin";
        case 0x29:
            return "Error - Hopper Status";
        case 0x2A:
            return "Error - Parameter control";
        case 0x31:
            return "Error - MCB got wrong message from RS232";
        case 0x32:
            return "Error - MCB got incorrect format message from RS232";
        case 0x33:
            return "Error - MCB got incorrect CRC in RS232 message";
        case 0x51:
            return "Error - MCB did not get reply from reader";
        case 0x52:
            return "Error - Reader cannot reply normally to MCB";
        case 0x53:
            return "Error - Reader did not get response from the tag";
        case 0x54:
            return "Error - Tag authentication";
        case 0x55:
            return "Error - Tag data reading ";
        case 0x56:
            return "Error - Tag ID is different as the request message";
        case 0x57:
            return "Error - Write tag failure ";
        case 0x71:
            return "Error - Reply message lenght incorrect";
        case 0x72:
            return "Error - reply message format incorrect";
        case 0x73:
            return "Error - CRC incorrect";
        case 0x74:
            return "Error - MD5 error on tag read data";
        case 0x81:
            return "Error - nb coin hopper is fewer tahn the request.. create jam error ";
        default:
            // Null keeps an unlisted code apart from 0x00, which does have a text. A caller must
            // test for it before making a std::string of the result.
            return nullptr;
    }
}
