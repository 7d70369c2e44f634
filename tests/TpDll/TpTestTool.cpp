/*
 * Plays the reader, the token and the SAM behind SmartIso, on a token held as bytes in memory. A
 * command is logged first, then sorted by its leading bytes into page read, page write or SAM
 * exchange; anything else fails. Tests steer the outcome through the queued answers and the tear
 * counter, which carries over from one write to the next until it runs out.
 */
#include "tests/TpDll/TpTestTool.h"

#include <cstdio>
#include <cstring>

namespace tptest {

namespace {

std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    std::string digits;
    for (char c : hex) {
        if (c != ' ') digits += c;
    }
    // An odd last digit is dropped.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

bool Answer(std::uint16_t* length, std::uint8_t* answer, const std::vector<std::uint8_t>& bytes) {
    // On entry length is the room in the caller's buffer, on success the bytes used; an answer
    // that does not fit changes neither.
    if (bytes.size() > *length) return false;
    std::memcpy(answer, bytes.data(), bytes.size());
    *length = static_cast<std::uint16_t>(bytes.size());
    return true;
}

}  // namespace

// Shorter input is padded with zero bytes and longer input cut to 16 pages.
TestTool::TestTool(const std::string& tokenHex) : token(FromHex(tokenHex)) { token.resize(64); }

bool TestTool::SmartIso(std::uint16_t commandLength, const std::uint8_t* command, std::uint16_t* answerLength,
                        std::uint8_t* answer) {
    commands.emplace_back(command, command + commandLength);
    if (!readerAnswers || commandLength < 5) return false;
    if (command[0] == 0x90 && command[3] == 0x02) {  // read from the first page asked: 16 pages
        torn = false;
        std::vector<std::uint8_t> reply(token.begin(), token.begin() + readAnswerBytes);
        reply.push_back(0x90);
        reply.push_back(0x00);
        return Answer(answerLength, answer, reply);
    }
    if (command[0] == 0x90 && command[3] == 0x03) {  // write: page, 4 bytes, per page
        // Checked before the queue, so a write to an absent token uses up no scripted answer.
        if (torn) return false;
        const bool ok = writeAnswersOk.empty() || writeAnswersOk.front();
        if (!writeAnswersOk.empty()) writeAnswersOk.pop_front();
        if (ok) {
            for (unsigned at = 5; at + 5 <= commandLength; at += 5) {
                // With 2 pages left and 3 in the command, two are stored and the third finds the
                // counter at 0.
                if (tearAfterPages == 0) {
                    tearAfterPages = -1;
                    torn = true;
                    return false;  // pulled away: no answer
                }
                std::memcpy(&token[4u * command[at]], command + at + 1, 4);
                if (tearAfterPages > 0) --tearAfterPages;
            }
            // The count ran out on the command's last page: its pages are all stored, yet the
            // caller gets no answer.
            if (tearAfterPages == 0) {
                tearAfterPages = -1;
                torn = true;
                return false;
            }
        }
        return Answer(answerLength, answer,
                      ok ? std::vector<std::uint8_t>{0x90, 0x00} : std::vector<std::uint8_t>{0x6A, 0x82});
    }
    if (command[0] == 0x01 && command[1] == 0x04) {  // SAM
        std::vector<std::uint8_t> reply = {0x90, 0x00};
        if (!samAnswers.empty()) {
            reply = samAnswers.front();
            samAnswers.pop_front();
        }
        return Answer(answerLength, answer, reply);
    }
    return false;
}

bool TestTool::SetSimulationFileName(const char* name) {
    if (name != nullptr) simulationName = name;
    return true;
}

bool TestTool::GetSimulationFileName(char* name) {
    // A longer name is cut; the caller's buffer must hold kTpSimulationNameSize bytes, terminator
    // included.
    std::snprintf(name, kTpSimulationNameSize, "%s", simulationName.c_str());
    return true;
}

std::string TestTool::TokenHex() const {
    std::string hex;
    char digits[3];
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (i > 0 && i % 4 == 0) hex += ' ';
        std::snprintf(digits, sizeof digits, "%02x", token[i]);
        hex += digits;
    }
    return hex;
}

bool TestTool::HasTrace(int level, const std::string& text) const {
    for (const TraceLine& line : traces) {
        if (line.level == level && line.text.find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace tptest
