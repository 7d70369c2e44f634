#pragma once
// The receipt printer service on the simulated printer library, with the
// real parameters component (product texts from a table), the programs'
// zone set to CST-8 and the service's clock fixed.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>

#include "Data/CParameters.h"
#include "platform/Utf16.h"
#include "Services/receiptprinter/CReceiptPrinter.h"
#include "Services/receiptprinter/ReceiptPrinterEvents.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/Services/DeviceServiceFixture.h"

namespace receipttest {

// 2024-03-05 07:08:09 in CST-8.
constexpr std::time_t kNow = 1709593689;

class FixedClockPrinter : public CReceiptPrinter {
public:
    std::time_t now = kNow;

protected:
    std::time_t CurrentTime() const override { return now; }
};

// The parameters with product texts by (kind, code, language).
class TableParameters : public CParameters {
public:
    TableParameters() : CParameters(PARAM_COMP) {}
    int GetProductText(int kind, int code, char16_t* buffer, int capacityBytes, int language) override {
        const auto found = products.find({kind, code, language});
        if (found == products.end() || !buffer) return 5;
        const std::u16string text = platform::ToUtf16(found->second);
        if (static_cast<int>((text.size() + 1) * sizeof(char16_t)) > capacityBytes) return 5;
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = u'\0';
        return 0;
    }
    std::map<std::tuple<int, int, int>, std::string> products;
};

class ReceiptPrinterFixture : public devicetest::DeviceServiceFixture {
protected:
    ReceiptPrinterFixture()
        : DeviceServiceFixture(RECEIPT_COMP, "ReceiptPrinter",
                               {START_EVENT, STOP_EVENT, RETURN_EVENT, AUTO_EVENT, ALARM_EVENT}) {
        setenv("TZ", "CST-8", 1);
        tzset();
    }

    // The printer's settings: the simulator as its library, then `keys` of its section and `more`.
    void WritePrinterSettings(const std::string& keys, const std::string& more = {}) {
        WriteSettings("ReceiptPrinter", "COMP_RECEIPTPRINTER", keys, more);
    }

    // Creates the parameters (they read their settings at construction) and the printer, and starts it.
    int StartPrinter(bool withParameters = true) {
        if (withParameters) {
            m_parameters = std::make_unique<TableParameters>();
            m_mode.components[PARAM_COMP] = m_parameters.get();
        }
        m_printer = std::make_unique<FixedClockPrinter>();
        const int result = m_printer->Start();
        // A started printer posts its start and the lock's completion; both are in before the test goes on.
        if (result == 0) {
            m_events.WaitFor(START_EVENT, 0);
            m_events.WaitFor(RETURN_EVENT, RECEIPTPRINTER_EVT_USERTYPE_LOCK);
            m_events.Drain();
        }
        return result;
    }

    std::string Trace() const {
        return tracetest::ReadTraceText(m_root.Path() / "D" / "KIV" / "log" / "ReceiptPrinter.txt");
    }

    // The n-th page the simulator printed (from 1).
    std::string Page(int n) const {
        return m_root.ReadFile("Run/sim/ReceiptPrinter-page-" + std::to_string(n) + ".txt");
    }

    std::unique_ptr<TableParameters> m_parameters;
    std::unique_ptr<FixedClockPrinter> m_printer;
};

}  // namespace receipttest
