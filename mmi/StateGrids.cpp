/*
 * Turns comma-separated lines into grid rows for two screens and holds the locked line list,
 * CScreenLines. The grid builders work on a plain list, such as the copy that Lines returns, so
 * the mutex need not be held while a document is built and sent. A field's position in its line
 * decides whether it becomes a caption reference, a text or a blank cell.
 */
#include "mmi/StateGrids.h"

#include <cstdlib>
#include <memory>

#include "mmi/CMenuFunctions.h"
#include "mmi/ScreenDocument.h"
#include "mmi/SplitText.h"

namespace {

// The peripheral whose lines the state grid leaves out.
constexpr int kHiddenPeripheral = 17;
constexpr int kBlankAlarmCells = 5;

void CaptionCol(TiXmlElement& row, const char* reference, const std::string& caption) {
    TiXmlElement* col = AddElement(row, "Col");
    col->SetAttribute("CaptionRef", reference);
    col->SetAttribute("CaptionID", caption.c_str());
}

}  // namespace

void CScreenLines::Add(std::string line) {
    std::lock_guard lock(m_mutex);
    m_lines.push_back(std::move(line));
}

void CScreenLines::Clear() {
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}

std::list<std::string> CScreenLines::Lines() const {
    std::lock_guard lock(m_mutex);
    // The copy is made under the lock, so the caller can walk it while other threads add or clear
    // lines.
    return m_lines;
}

int SendPeripheralStateGrid(IMMILink& link, const std::list<std::string>& lines, CMenuFunctions& functions) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* grid = NewMainGrid(*document, 103, "PeripheralState");
    int index = 0;
    for (const std::string& line : lines) {
        const std::list<std::string> fields = SplitText(line, ',');
        // An empty line has no fields and counts as code 0; it yields a row without cells and no
        // entry in `functions`. A first field that is not a number also reads as 0.
        const int code = fields.empty() ? 0 : std::atoi(fields.front().c_str());
        if (code != kHiddenPeripheral) {
            TiXmlElement* row = AddElement(*grid, "Row");
            int j = 0;
            for (const std::string& field : fields) {
                if (j == 0) {
                    CaptionCol(*row, "PeripheralName", field);
                    // Ties the line's index to its peripheral code, the same index that the cells
                    // from the third on display.
                    functions.Add({index, code});
                } else if (j == 1) {
                    CaptionCol(*row, "PeripheralState", field);
                } else {
                    // From the third field on, the cell shows the line's index, not the field's
                    // own text.
                    AddIntCol(*row, "Text", index);
                }
                ++j;
            }
        }
        ++index;
    }
    return SendScreenDocument(std::move(document), link);
}

int SendAlarmHistoryGrid(IMMILink& link, const std::list<std::string>& lines) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* grid = NewMainGrid(*document, 105, "AlarmHis");
    if (lines.empty()) {
        TiXmlElement* row = AddElement(*grid, "Row");
        for (int j = 0; j < kBlankAlarmCells; ++j) AddTextCol(*row, "");
    }
    for (const std::string& line : lines) {
        TiXmlElement* row = AddElement(*grid, "Row");
        int j = 0;
        for (const std::string& field : SplitText(line, ',')) {
            // Fields 2 and 3 are caption numbers looked up under a reference; 0, 1 and 4 are shown
            // as they stand, and any further field gives an empty cell.
            if (j == 2) {
                CaptionCol(*row, "AlarmResource", field);
            } else if (j == 3) {
                CaptionCol(*row, "AlarmExplaintion", field);
            } else if (j <= 4) {
                AddTextCol(*row, field);
            } else {
                AddElement(*row, "Col");
            }
            ++j;
        }
    }
    return SendScreenDocument(std::move(document), link);
}
