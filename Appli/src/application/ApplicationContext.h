#pragma once
// The application's context: the 36-byte image "Application" "02.00" in the
// context folders, taken over once from the 28-byte "01.00".
#include <cstddef>
#include <cstdint>
#include <memory>

class CContextFile;
class IAutomatonTrace;

#pragma pack(push, 1)
struct ApplicationContextImage {
    std::uint8_t optionFlags[11] = {0, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1};  // not read by the application
    std::uint8_t resumeMaintenance = 0;
    std::uint16_t agentType = 0;
    std::uint8_t fill14[2] = {};
    std::int32_t agentId = 0;
    std::int32_t agentTypeCode = 0;
    std::int32_t standaloneCount = 0;
    std::int32_t standaloneAmount = 0;
    std::int32_t reserved = 0;
};

// The previous version: no agent-type code.
struct ApplicationContextImageV1 {
    std::uint8_t optionFlags[11] = {};
    std::uint8_t resumeMaintenance = 0;
    std::uint16_t agentType = 0;
    std::uint8_t fill14[2] = {};
    std::int32_t agentId = 0;
    std::int32_t standaloneCount = 0;
    std::int32_t standaloneAmount = 0;
};
#pragma pack(pop)
static_assert(sizeof(ApplicationContextImage) == 36);
static_assert(offsetof(ApplicationContextImage, agentId) == 16);
static_assert(offsetof(ApplicationContextImage, standaloneCount) == 24);
static_assert(sizeof(ApplicationContextImageV1) == 28);
static_assert(offsetof(ApplicationContextImageV1, standaloneCount) == 20);

class ApplicationContext {
public:
    static constexpr const char* kName = "Application";
    static constexpr const char* kVersion = "02.00";
    static constexpr const char* kOldVersion = "01.00";

    explicit ApplicationContext(IAutomatonTrace& trace);
    ~ApplicationContext();
    ApplicationContext(const ApplicationContext&) = delete;
    ApplicationContext& operator=(const ApplicationContext&) = delete;

    // Opens the image, else takes the old version's fields over and creates it.
    void Load();
    // Writes both copies; the file's result (1 before Load).
    int Save();

    ApplicationContextImage& Image() { return m_image; }
    const ApplicationContextImage& Image() const { return m_image; }

private:
    IAutomatonTrace& m_trace;
    ApplicationContextImage m_image;
    std::unique_ptr<CContextFile> m_file;
};
