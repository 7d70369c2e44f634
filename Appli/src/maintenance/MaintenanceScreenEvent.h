#pragma once
// A screen event of the user-interface bridge as the maintenance automaton
// has parsed it: the code, the answer record and the keyed text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mmi/MMICodes.h"
#include "mmi/MMIRecords.h"

class CKIVEvent;

struct MMIScreenEvent {
    std::int16_t code = 0;   // the user type
    MMIAnswerRecord record;  // tag 0; zeros when absent or not 496 bytes
    std::string typed;       // tag 56 read into 16 bytes: at most 15 characters, else empty
    std::int32_t state = 0;  // the automaton's state the event reached
};

// The keyed text of tag 56 read into a zero-filled buffer of that size (empty when it does not fit).
std::string ReadKeyedText(const CKIVEvent& event, std::size_t bufferSize);
// A bridge's event as the automaton's state `state` reads it.
MMIScreenEvent ParseScreenEvent(const CKIVEvent& event, std::int32_t state);

// The number the agent keyed; 0 when the text holds none or one outside 32 bits.
inline int KeyedNumber(const std::string& text) {
    const char* const begin = text.c_str();
    char* end = nullptr;
    const long value = std::strtol(begin, &end, 10);
    if (end == begin || value > INT32_MAX || value < INT32_MIN) return 0;
    return static_cast<int>(value);
}

// The keyboard's key and escape answers.
inline bool IsKey(const MMIScreenEvent& screen) { return screen.code == MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD); }
inline bool IsEscape(const MMIScreenEvent& screen) { return screen.code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD); }
