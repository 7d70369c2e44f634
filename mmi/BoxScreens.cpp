/*
 * Builds the box screens as XML documents, filling a grid row by row. Each function then moves its
 * document into SendScreenDocument and returns the result. The element pointers belong to the
 * document, so they must not be used after that call.
 */
#include "mmi/BoxScreens.h"

#include <memory>
#include <string>

#include "mmi/ScreenDocument.h"

namespace {

constexpr int kBoxColumns = 4;

template <class Value>
std::string NumberAt(const std::vector<Value>& values, std::size_t i) {
    // A list shorter than the row count gives an empty cell instead of a read past its end.
    return i < values.size() ? std::to_string(values[i]) : std::string();
}

}  // namespace

int SendBoxStatusMenu(IMMILink& link) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* detail = NewMainGrid(*document, 332);
    for (int k = 0; k < 5; ++k) {
        TiXmlElement* row = AddElement(*detail, "Row");
        // The five rows pair captions 4 to 8 with the texts 1 to 5.
        AddIntCol(*row, "CaptionID", k + 4);
        AddIntCol(*row, "Text", k + 1);
    }
    return SendScreenDocument(std::move(document), link);
}

int SendBoxStatusHistory(IMMILink& link, int box, const BoxHistory& history) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* main = NewAreaDocument(*document, 333, "MainPanel");
    AddNumbered(*main, "Label", "BoxStatusHistory", "CaptionID", box);
    TiXmlElement* detail = AddElement(*main, "LabelGrid", "BoxStatusHistoryDetail");
    // The kinds alone set the number of filled rows; the other lists may be shorter.
    const std::size_t entries = history.kinds.size();
    for (std::size_t i = 0; i < entries; ++i) {
        TiXmlElement* row = AddElement(*detail, "Row");
        AddIntCol(*row, "CaptionID", history.kinds[i] == 1 ? 24 : 25);
        AddTextCol(*row, NumberAt(history.firsts, i));
        AddTextCol(*row, i < history.times.size() ? LocalDateText(history.times[i]) : std::string());
        AddTextCol(*row, NumberAt(history.seconds, i));
    }
    // Blank rows bring the grid up to kBoxHistoryRows; a longer history gets none and is sent in
    // full.
    for (std::size_t i = entries; i < kBoxHistoryRows; ++i) {
        TiXmlElement* row = AddElement(*detail, "Row");
        // Four cells match a filled row: its caption and three texts.
        for (int c = 0; c < kBoxColumns; ++c) AddTextCol(*row, "");
    }
    return SendScreenDocument(std::move(document), link);
}

int SendBoxIds(IMMILink& link, const std::map<int, int>& ids) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* detail = NewMainGrid(*document, 358);
    // The map iterates by ascending key, which fixes the row order.
    for (const auto& [key, value] : ids) {
        TiXmlElement* row = AddElement(*detail, "Row");
        AddIntCol(*row, "CaptionID", key);
        AddIntCol(*row, "Text", value);
    }
    return SendScreenDocument(std::move(document), link);
}
