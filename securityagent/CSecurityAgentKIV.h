#pragma once
// The security agent (component 29): certifies and signs files, queues file
// checks and answers them with return events, signs and checks tags, and
// keeps the equipment identity. All cryptography is the signing library's,
// loaded from the path in SecurityAgent.ini.
#include "Data/IFileSigner.h"
#include "KivBase/CThreadedComponent.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

class CContextFile;
class CSecurityLibrary;
class ISecurityAgentHost;

class CSecurityAgentKIV : public CThreadedComponent, public IFileSigner {
public:
    static constexpr int kActivateFailed = 5;
    static constexpr const char* kRegistryKey = "SOFTWARE\\ZUB\\Security";
    static constexpr const char* kRegistryValue = "SecurityCheckData";

    // The process's agent, created on the first call.
    static CSecurityAgentKIV& GetInstance();

    // The program uses GetInstance; tests build their own.
    CSecurityAgentKIV();
    ~CSecurityAgentKIV() override;

    // Alarm manager and maintenance counters; without them activation traces and goes on.
    void SetHost(ISecurityAgentHost* host);

    int Activate() override;
    int Disable() override;
    int OnAutoEvent(CKIVEvent& event) override;
    int OnTimer(CKIVEvent& event) override;

    [[nodiscard]] bool CertifyAndSignFile(const std::string& fileName) override;
    // True when the check was queued; its verdict comes as a return event.
    [[nodiscard]] bool VerifyFileCertificateAndSignature(const std::string& fileName, const std::uint8_t* certificate,
                                                         std::uint32_t certificateLength);
    // The last byte of the tag receives the stamp of the others' signature.
    [[nodiscard]] bool SignTag(std::uint8_t* buffer, std::uint32_t length);
    // Checks made at once for code about to run: they need the signing library
    // even while security is off. A signed file's own signature:
    [[nodiscard]] bool CheckSignedFileNow(const std::string& path);
    // A file against the 16 bytes of its signature given elsewhere:
    [[nodiscard]] bool CheckFileAgainstNow(const std::string& path, std::span<const std::uint8_t, 16> signature);
    [[nodiscard]] bool CheckTag(const std::uint8_t* buffer, std::uint32_t length);
    std::uint8_t GetSecurityStampFromSignature(const std::uint8_t* bytes, std::uint32_t length);

    void SetEquipmentSerialNumber(int serialNumber);
    void SetEquipmentNumber(int number);
    void BuildMachineId(int equipmentNumber, std::uint32_t& machineId) const;
    void SplitMachineId(std::uint32_t machineId, std::uint8_t bytes[4], int& operatorId, int& equipmentType,
                        int& equipmentNumber) const;
    // "00%01X%02X" of the operator id and (type << 12) ^ (serial & 0xFFF), read as hexadecimal.
    std::uint32_t GetEquipmentMachineId() const;

    int GetEquipmentType() const { return m_equipmentType.load(); }
    int GetOperatorId() const { return m_operatorId.load(); }
    std::uint32_t GetEquipmentSerialNumber() const { return m_serialNumber.load(); }
    bool IsSecurityOn();
    bool IsLibraryLoaded();

    // Operations kept for their callers; they do no check.
    void AuthenticateReader();
    bool UpdateKey();
    bool GetEqpCertificate();
    bool CheckSpsCertificate();
    bool CreateEqpChallenge();
    bool ProcessSPSResponse();
    bool ProcessSPSChallenge();
    bool GetKeyVersion();
    void RegisterReaderSecurityState();

private:
    class LockGuard;

    void LoadConfig();
    void LoadSecurityLibrary(const std::string& path);
    void CountActivationFailure();
    void CheckFile(const CKIVEvent& event);

    std::unique_ptr<CSecurityLibrary> m_library;
    bool m_securityOn = true;
    std::string m_dllPath;
    std::string m_keyPath;
    std::atomic<int> m_equipmentType{8};
    std::atomic<int> m_operatorId{2};
    std::atomic<std::uint32_t> m_serialNumber{0};
    std::uint32_t m_contextSerial = 0;  // the context file's image
    std::unique_ptr<CContextFile> m_context;
    std::atomic<ISecurityAgentHost*> m_host{nullptr};
};
