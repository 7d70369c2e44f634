#pragma once
// The security agent (component 29): certifies and signs files, queues file
// checks and answers them with return events, signs and checks tags, and
// keeps the equipment identity. All cryptography is the signing library's,
// loaded from the path in SecurityAgent.ini.
#include "Data/IFileSigner.h"
#include "KivBase/CThreadedComponent.h"
#include "securityagent/IApplicationSecurity.h"
#include "securityagent/ICentralAuthentication.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

class CContextFile;
class CSecurityLibrary;
class ISecurityAgentHost;

class CSecurityAgentKIV : public CThreadedComponent,
                          public IFileSigner,
                          public ICentralAuthentication,
                          public IApplicationSecurity {
public:
    static constexpr int kActivateFailed = 5;
    static constexpr const char* kRegistryKey = "SOFTWARE\\ZUB\\Security";
    static constexpr const char* kRegistryValue = "SecurityCheckData";

    // The process's agent, created on the first call; one per process by nature, as the
    // signing library it drives keeps one key per process.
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
    void SetEquipmentNumber(int number) override;
    void BuildMachineId(int equipmentNumber, std::uint32_t& machineId) const override;
    void SplitMachineId(std::uint32_t machineId, std::uint8_t bytes[4], int& operatorId, int& equipmentType,
                        int& equipmentNumber) const override;
    // "00%01X%02X" of the operator id and (type << 12) ^ (serial & 0xFFF), read as hexadecimal.
    std::uint32_t GetEquipmentMachineId() const;

    int GetEquipmentType() const { return m_equipmentType.load(); }
    int GetOperatorId() const { return m_operatorId.load(); }
    std::uint32_t GetEquipmentSerialNumber() const { return m_serialNumber.load(); }
    bool IsSecurityOn();
    bool IsLibraryLoaded();

    // The central link's certificates and signed challenge. The MACs need the signing
    // library and its key even while security is off.
    Octets GetEqpCertificate(const SMachineIdentity& own) override;
    bool CheckSpsCertificate(std::span<const std::uint8_t> certificate, const SMachineIdentity& own,
                             SCertificateIds& ids) override;
    Octets CreateEqpChallenge() override;
    bool ProcessSPSResponse(std::span<const std::uint8_t> response,
                            std::span<const std::uint8_t> spsCertificate) override;
    Octets ProcessSPSChallenge(std::span<const std::uint8_t> challenge, std::span<const std::uint8_t> ownCertificate,
                               bool identityMatches) override;

    // No reader key protocol exists: a key update is refused and a reader authentication
    // only warned, so that neither reports success.
    void AuthenticateReader();
    [[nodiscard]] bool UpdateKey();
    [[nodiscard]] bool UpdateKey(std::int32_t keyId, std::span<const std::uint8_t> key, std::int32_t version,
                                 const std::vector<ICmdReaderWriter*>& readers) override;
    // Operations kept for their callers; they do no check.
    bool GetKeyVersion();
    void RegisterReaderSecurityState();

private:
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
    Octets m_challenge;  // the last challenge sent to the central system, until its answer
};
