/*
 * Builds the XML documents of the container grids, the checkout dialogues and the history, and
 * hands each to the link through SendScreenDocument. Each builder owns its document in a
 * unique_ptr and fills it through raw element pointers. The last statement moves the document
 * away, so those pointers must not be used after it. States and results go out as caption ids,
 * picked by the small functions at the top.
 */
#include "mmi/CheckoutScreens.h"

#include <memory>
#include <optional>
#include <string>

#include "mmi/ScreenDocument.h"

namespace {

constexpr int kFirstContainerCaption = 12;
// Goes out as a CaptionID like any other number, unlike an empty optional, which leaves the label
// out.
constexpr int kNoValue = -100;

// The third state wins: a row with both third and alarm set gets 7, not 6.
int StateCaption(const ContainerRow& row) {
    if (row.third) return 7;
    return row.alarm ? 6 : 5;
}

// The caption of action i's state; none for a state the action does not know.
std::optional<int> ActionStateCaption(std::size_t action, std::int32_t state) {
    // Only actions 0 and 1 tell four states apart. State 3 gives 23 for action 0 but 28 for action
    // 5, where anything except 1 gives 28.
    if (action >= 2) return state == 1 ? 26 : 28;
    switch (state) {
        case 1:
            return 27;
        case 2:
            return 26;
        case 3:
            return 23;
        case 4:
            return 28;
        default:
            return std::nullopt;
    }
}

struct ResultCaptions {
    std::optional<int> msg;
    std::optional<int> chs;
    std::optional<int> td;
};

// The two flags matter for result 2 only: with changeModule true and tokenDispenser false it gives
// 24, 29 and 26. An unknown result leaves all three empty, so the screen carries just a bare Msg
// label.
ResultCaptions ResultOf(int result, bool changeModule, bool tokenDispenser) {
    switch (result) {
        case 1:
            return {23, kNoValue, kNoValue};
        case 2:
            return {24, changeModule ? 29 : 28, tokenDispenser ? 27 : 26};
        case 3:
            return {25, kNoValue, kNoValue};
        case 4:
            return {22, 29, kNoValue};
        default:
            return {};
    }
}

}  // namespace

int SendContainerActions(IMMILink& link, int panel, std::span<const ContainerRow> rows) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* detail = NewMainGrid(*document, panel);
    int r = 0;
    for (const ContainerRow& container : rows) {
        TiXmlElement* row = AddElement(*detail, "Row");
        // The caption follows the place in rows, not the serial: the first row gets 12, the third
        // 14. The caller's order therefore decides which name a container is shown under.
        AddIntCol(*row, "CaptionID", r + kFirstContainerCaption);
        AddIntCol(*row, "Text", container.serial);
        AddIntCol(*row, "CaptionID", StateCaption(container));
        AddIntCol(*row, "Text", container.quantity);
        ++r;
    }
    return SendScreenDocument(std::move(document), link);
}

int SendCheckoutScreen(IMMILink& link, int mode, const std::int32_t* states) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* detail = NewMainGrid(*document, 353);
    if (mode == 1) {
        for (int i = 0; i < 2; ++i) {
            TiXmlElement* row = AddElement(*detail, "Row");
            // The two rows pair captions 4 with 33 and 5 with 34.
            AddIntCol(*row, "CaptionID", i + 4);
            AddIntCol(*row, "CaptionID", i + 33);
        }
    } else if (mode == 2 && states) {
        // The loop reads up to index 7, so states must point to at least kCheckoutActions values.
        for (std::size_t i = 0; i < kCheckoutActions; ++i) {
            // Action 1 loses its whole row in state 0. The later captions come from i and do not
            // move up: action 2 still gets 8.
            if (i == 1 && states[1] == 0) continue;
            TiXmlElement* row = AddElement(*detail, "Row");
            AddIntCol(*row, "CaptionID", static_cast<int>(i) + 6);
            // The column is added before the caption is known, so a row with an unknown state
            // keeps its second column, without a caption.
            TiXmlElement* state = AddElement(*row, "Col");
            if (const auto caption = ActionStateCaption(i, states[i])) state->SetAttribute("CaptionID", *caption);
        }
    }
    return SendScreenDocument(std::move(document), link);
}

int SendCheckoutResult(IMMILink& link, int result, bool changeModule, bool tokenDispenser) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* area = NewAreaDocument(*document, 354, "ResultMsg");
    TiXmlElement* msg = AddElement(*area, "Label", "Msg");
    const ResultCaptions captions = ResultOf(result, changeModule, tokenDispenser);
    if (captions.msg) msg->SetAttribute("CaptionID", *captions.msg);
    if (captions.chs) AddNumbered(*area, "Label", "CHS", "CaptionID", *captions.chs);
    if (captions.td) AddNumbered(*area, "Label", "TD", "CaptionID", *captions.td);
    return SendScreenDocument(std::move(document), link);
}

int SendCheckoutHistory(IMMILink& link, const std::list<CheckoutHistoryRecord>& records) {
    auto document = std::make_unique<TiXmlDocument>();
    TiXmlElement* grid = NewMainGrid(*document, 311, "CheckoutHistoryDetail");
    int counter = 1;
    for (const CheckoutHistoryRecord& record : records) {
        TiXmlElement* row = AddElement(*grid, "Row");
        // Numbers follow the order of the list as passed in; nothing is sorted here.
        AddIntCol(*row, "Text", counter++);
        AddTextCol(*row, LocalDateText(record.m_checkoutTime));
    }
    return SendScreenDocument(std::move(document), link);
}

int SendDenominationReport(IMMILink& link) {
    auto document = std::make_unique<TiXmlDocument>();
    NewAreaDocument(*document, 351, "Denomination");
    return SendScreenDocument(std::move(document), link);
}
