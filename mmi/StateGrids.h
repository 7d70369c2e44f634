#pragma once
// Screen documents of the peripheral-state grid (panel 103) and the alarm
// history (panel 105), made of comma-separated lines. Each answers 0 when the
// link queued its document and 5 otherwise.
#include <list>
#include <mutex>
#include <string>
#include "platform/RecursiveLock.h"

class CMenuFunctions;
class IMMILink;

// A list of lines that the maintenance automaton fills and a screen shows.
class CScreenLines {
public:
    void Add(std::string line);
    void Clear();
    std::list<std::string> Lines() const;

private:
    mutable platform::RankedMutex m_mutex{platform::locks::kStateGrids};
    std::list<std::string> m_lines;
};

// Panel 103: a row per line "code,state,..." but those of peripheral 17; each
// row's line index names its peripheral in `functions`.
int SendPeripheralStateGrid(IMMILink& link, const std::list<std::string>& lines, CMenuFunctions& functions);
// Panel 105: a row per line "number,date,source,explanation,count"; one blank row of five when empty.
int SendAlarmHistoryGrid(IMMILink& link, const std::list<std::string>& lines);
