#pragma once
// A context bound to its media work area for the core's tests, in UTC, with
// scripted steps in place of the media commands' entries.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <ostream>

#include <gtest/gtest.h>

#include "tests/support/TpParamRecords.h"
#include "TpDll/TpCodes.h"
#include "TpDll/TpgContext.h"
#include "TpDll/tptables/TpBuiltInTables.h"
#include "TpDll/tpval/TpCommandTable.h"
#include "TpDll/tpval/TpCore.h"

namespace tptest {

// One core call of a scripted command: what it does, the result it writes and
// whether its entry answers success.
struct Step {
    std::function<std::uint16_t(TpgContext&)> run;
    bool ok = true;
};

inline std::map<std::uint16_t, std::deque<Step>>& Script() {
    static std::map<std::uint16_t, std::deque<Step>> script;
    return script;
}

inline std::map<std::uint16_t, int>& EntryCalls() {
    static std::map<std::uint16_t, int> calls;
    return calls;
}

// Plays the next step of the running command; with none left answers 7.
inline bool ScriptedEntry(std::uint16_t* result) {
    TpgContext& context = *TP_Context();
    ++EntryCalls()[context.Command];
    std::deque<Step>& steps = Script()[context.Command];
    if (steps.empty()) {
        *result = 7;
        return true;
    }
    Step step = steps.front();
    steps.pop_front();
    *result = step.run(context);
    return step.ok;
}

// A card field's slot of the packed context, read and written by value
// (a reference to the misaligned slot would be undefined behaviour).
class FieldSlot {
public:
    FieldSlot(TpgContext& context, unsigned field) : m_context(context), m_field(field) {}
    operator std::int32_t() const { return m_context.FieldValue[m_field]; }
    FieldSlot& operator=(std::int32_t value) {
        m_context.FieldValue[m_field] = value;
        return *this;
    }
    friend std::ostream& operator<<(std::ostream& out, const FieldSlot& slot) {
        return out << static_cast<std::int32_t>(slot);
    }

private:
    TpgContext& m_context;
    unsigned m_field;
};

class CoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC0", 1);
        tzset();
        m_block = std::make_unique<TpgDataBlock>();
        Ctx().MediaWorkArea = &m_block->WorkArea;
        m_records.Bind(Ctx());
        TP_ResetCommandEntries();
        Script().clear();
        EntryCalls().clear();
    }
    void TearDown() override {
        TP_SetBuiltInTableBlock(nullptr);
        TP_ResetCommandEntries();
        Script().clear();
    }

    TpgContext& Ctx() { return m_block->Context; }
    MediaWorkArea& Area() { return m_block->WorkArea; }
    std::uint16_t Run(std::uint16_t command) {
        Ctx().Command = command;
        return TP_Run(&Ctx());
    }
    // Runs `body` inside a command, so that an aborting refusal ends it: the command's result.
    std::uint16_t Within(std::function<void()> body) {
        static std::function<void()> current;
        current = std::move(body);
        Ctx().RefuseCode = 0;
        Scripted(7, {Step{[](TpgContext&) -> std::uint16_t {
                     current();
                     return COMMAND_OK;
                 }}});
        return Run(7);
    }
    // Makes the layout of `product` on `cardType` current and indexed, as a media read does.
    std::uint16_t SelectLayout(std::int32_t cardType, std::uint16_t product);
    static void Scripted(std::uint16_t command, std::deque<Step> steps) {
        TP_SetCommandEntry(command, ScriptedEntry);
        Script()[command] = std::move(steps);
    }

    ParamRecords m_records;
    std::unique_ptr<TpgDataBlock> m_block;
};

}  // namespace tptest

#include "TpDll/tpef/TpDictionary.h"

inline std::uint16_t tptest::CoreFixture::SelectLayout(std::int32_t cardType, std::uint16_t product) {
    Ctx().CardType = cardType;
    Ctx().TPCtxOut_FareProductType = product;
    static std::uint16_t current = 0;
    current = product;
    return Within([] {
        TP_SelectFareProduct(current);
        TP_SelectObjectList(current);
        TP_SelectBlockMap(current);
        TP_ResetEntryStates();
        TP_ClearEntryOfField();
        TP_IndexObjectList();
    });
}
