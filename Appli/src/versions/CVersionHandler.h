#pragma once
// The store of module versions: the program, the module files named in the
// label table, the peripheral services' drivers, the operating system and the
// hardware. The mode manager owns it and gathers them once at the end of
// start-up; the maintenance and the central system's root servant read it.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Appli/src/maintenance/IMaintenanceVersions.h"
#include "KivCore/ComponentIds.h"
#include "MsgCom/EqRoot_impl_v2.h"
#include "platform/RecursiveLock.h"

class CTrace;
class IModeAccess;

// A module's version and its two labels. The label table keeps the same
// shape, holding the label, the second label and the module file path.
struct VersionEntry {
    std::string version;
    std::string label;
    std::string secondLabel;
};

using VersionTable = std::map<std::int32_t, VersionEntry>;

// Where the handler reads what the platform knows of itself.
struct SVersionHandlerOptions {
    std::string productNamePath = "/sys/class/dmi/id/product_name";  // hardware profile name
    std::string programPath;  // whose version is entry 1; empty: the running program
};

class CVersionHandler : public IMaintenanceVersions {
public:
    static constexpr int kDone = 0;
    static constexpr int kFailed = 5;
    static constexpr int kNoTable = 23;

    explicit CVersionHandler(SVersionHandlerOptions options = {});
    ~CVersionHandler() override;
    CVersionHandler(const CVersionHandler&) = delete;
    CVersionHandler& operator=(const CVersionHandler&) = delete;

    // Remembers the mode manager the services are found through (none: no service's drivers)
    // and gathers every version; 0.
    int Init(IModeAccess* mode);
    void RetrieveVersion();
    // 0 when the module file's version was stored, 5 otherwise.
    [[nodiscard]] int GetSoftVer(std::int32_t module, const VersionTable& table);
    void StoreDriverVersion(const std::vector<std::string>& versions, const VersionTable& table, std::size_t index,
                            std::int32_t module);
    // 5 on an empty store; otherwise (version, first or second label) per entry, other entries of `out` kept.
    [[nodiscard]] int GetVersionMap(VersionMap& out, bool useSecondLabel) override;
    // 5, `text` untouched, when the module has no entry.
    [[nodiscard]] int GetVersionText(std::int32_t module, std::string& text);

    // The root servant's view of the store.
    IModuleVersions& ModuleVersions() { return m_view; }

    // 0 with the label table in `table`, or 23 with only the program's entry.
    [[nodiscard]] static int LoadVersionTable(VersionTable& table);

private:
    struct SServiceRow {
        EComponentId component;
        std::int32_t module;
        const char* trace;
    };
    void Store(std::int32_t module, std::string version, const VersionTable& table);
    void StoreDrivers(EComponentId component, const std::vector<std::string>& drivers, const VersionTable& table);
    void GatherService(const SServiceRow& row, const VersionTable& table, std::vector<std::string>& drivers);
    void GatherCashService(const VersionTable& table, std::vector<std::string>& drivers);
    void GatherPlatform(const VersionTable& table);

    class CView : public IModuleVersions {
    public:
        explicit CView(CVersionHandler& handler) : m_handler(handler) {}
        bool GetVersionText(int entry, std::string& text) override {
            return m_handler.GetVersionText(entry, text) == 0;
        }

    private:
        CVersionHandler& m_handler;
    };

    const SVersionHandlerOptions m_options;
    CView m_view{*this};
    std::unique_ptr<CTrace> m_trace;
    IModeAccess* m_mode = nullptr;
    platform::RecursiveLock m_lock{platform::locks::kVersionHandler};
    VersionTable m_versions;
};
