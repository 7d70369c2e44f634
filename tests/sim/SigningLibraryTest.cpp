// The signing library as the security agent uses it: loaded with dlopen, entry
// points looked up by name, keys from a key file.
#include "sim/signing/Corvasec.h"
#include "tests/support/TestRoot.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <string>
#include <vector>

namespace {

// Each test opens the library afresh and closes it afterwards. WrongOrMissingKeyFails relies on
// this, as it expects to start with no key loaded.
class SigningLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        m_handle = dlopen(KIV_SIGNING_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_handle, nullptr) << dlerror();
        Bind(signFile, "SecuritySignFile");
        Bind(checkFile, "SecurityCheckFile");
        Bind(signData, "SecuritySignData");
        Bind(signFileBuffer, "SecuritySignFileBuffer");
        Bind(checkData, "SecurityCheckData");
        Bind(checkFileBuffer, "SecurityCheckFileBuffer");
        Bind(loadKey, "SecurityLoadKEY");
    }

    // Runs even when SetUp failed, so the handle can still be null here.
    void TearDown() override {
        if (m_handle != nullptr) {
            dlclose(m_handle);
        }
    }

    // Fn is deduced from the member passed in, so the cast follows the header's declaration. A
    // failed ASSERT leaves just this function: SetUp goes on to the next name, but gtest then
    // skips the test body.
    template <typename Fn>
    void Bind(Fn*& fn, const char* name) {
        fn = reinterpret_cast<Fn*>(dlsym(m_handle, name));
        ASSERT_NE(fn, nullptr) << name;
    }

    // ok starts as 0xAA, neither 0 nor 1, so a library that leaves it unwritten counts as a
    // failure. Sign and Check do the same. A repeated name reuses the same path under the root.
    bool LoadKey(const std::string& hex, const std::string& name = "Data/key.txt") {
        const auto path = root.WriteFile(name, hex);
        unsigned char ok = 0xAA;
        loadKey(path.c_str(), &ok);
        return ok == 1;
    }

    bool Sign(const std::filesystem::path& file) {
        unsigned char ok = 0xAA;
        signFile(file.c_str(), &ok);
        return ok == 1;
    }

    bool Check(const std::filesystem::path& file) {
        unsigned char ok = 0xAA;
        checkFile(file.c_str(), &ok);
        return ok == 1;
    }

    // A log file image: header, records, zero word and an empty signature block.
    std::filesystem::path LogFile() {
        // 56 bytes of 0x11 and 20 zero bytes make 76, so the signature block covers offsets 60 to
        // 75.
        std::string content(16 + 40, '\x11');
        content += std::string(20, '\0');
        return root.WriteFile("Data/Log/A0121D.tmp", content);
    }

    testsupport::TestRoot root;
    // decltype names the header's declarations without calling them, so the test needs no link to
    // the library, and a changed signature carries over to these pointers.
    decltype(&SecuritySignFile) signFile = nullptr;
    decltype(&SecurityCheckFile) checkFile = nullptr;
    decltype(&SecuritySignData) signData = nullptr;
    decltype(&SecuritySignFileBuffer) signFileBuffer = nullptr;
    decltype(&SecurityCheckData) checkData = nullptr;
    decltype(&SecurityCheckFileBuffer) checkFileBuffer = nullptr;
    decltype(&SecurityLoadKEY) loadKey = nullptr;

private:
    void* m_handle = nullptr;
};

const std::string kKey = "00112233445566778899aabbccddeeff\n0123456789abcdef0123456789ABCDEF\n";
// One line of 32 hex digits with no line end, against two such lines in mixed case above; the
// tests expect both forms to load.
const std::string kOtherKey = "ffeeddccbbaa99887766554433221100";

}  // namespace

TEST_F(SigningLibrary, SignedFileChecksAndCarriesItsSignatureInTheLastSixteenBytes) {
    ASSERT_TRUE(LoadKey(kKey));
    const auto file = LogFile();
    const std::string before = root.ReadFile("Data/Log/A0121D.tmp");
    ASSERT_TRUE(Sign(file));
    const std::string after = root.ReadFile("Data/Log/A0121D.tmp");
    // Signing overwrites the reserved block in place; the file must not grow.
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(0, after.size() - 16), before.substr(0, before.size() - 16));
    EXPECT_NE(after.substr(after.size() - 16), std::string(16, '\0'));
    EXPECT_TRUE(Check(file));

    // The file-buffer signature of the signed bytes is the same block.
    std::array<unsigned char, SECURITY_FILE_SIGNATURE_SIZE> signature{};
    unsigned char ok = 0;
    // The signature covers what precedes it, 60 of the 76 bytes, so the block itself is left out
    // of the length.
    signFileBuffer(reinterpret_cast<const unsigned char*>(after.data()), static_cast<unsigned>(after.size() - 16),
                   signature.data(), &ok);
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(std::string(signature.begin(), signature.end()), after.substr(after.size() - 16));
}

TEST_F(SigningLibrary, AnyFlippedByteFailsTheCheck) {
    ASSERT_TRUE(LoadKey(kKey));
    const auto file = LogFile();
    ASSERT_TRUE(Sign(file));
    const std::string signedImage = root.ReadFile("Data/Log/A0121D.tmp");
    // Goes over all 76 bytes, the signature block included. Each round starts from the signed
    // image, so exactly one bit differs.
    for (std::size_t i = 0; i < signedImage.size(); ++i) {
        std::string altered = signedImage;
        altered[i] = static_cast<char>(altered[i] ^ 0x01);
        root.WriteFile("Data/Log/A0121D.tmp", altered);
        EXPECT_FALSE(Check(file)) << "byte " << i;
    }
}

TEST_F(SigningLibrary, WrongOrMissingKeyFails) {
    const auto file = LogFile();
    // No key yet: nothing signs, nothing checks.
    EXPECT_FALSE(Sign(file));
    EXPECT_FALSE(Check(file));

    ASSERT_TRUE(LoadKey(kKey));
    ASSERT_TRUE(Sign(file));
    // Loading a second key replaces the first, so the file signed a moment ago no longer checks.
    ASSERT_TRUE(LoadKey(kOtherKey, "Data/other.txt"));
    EXPECT_FALSE(Check(file));

    // A key file that does not load leaves no key at all.
    for (const std::string& bad :
         {std::string("00112233"), std::string("not hex at all, not hex at all!!"), std::string("")}) {
        EXPECT_FALSE(LoadKey(bad, "Data/bad.txt"));
        EXPECT_FALSE(Check(file));
    }
    // Called directly because LoadKey would create the file. The failure must be written as 0, not
    // left as 0xAA.
    unsigned char ok = 0xAA;
    loadKey((root.Path() / "Data/absent.txt").c_str(), &ok);
    EXPECT_EQ(ok, 0);

    // With the first key back the file checks again, so the failures above came from the key and
    // none of the calls altered the file.
    ASSERT_TRUE(LoadKey(kKey));
    EXPECT_TRUE(Check(file));
}

TEST_F(SigningLibrary, ShortOrAbsentFilesFail) {
    ASSERT_TRUE(LoadKey(kKey));
    // One byte less than a signature block.
    const auto tiny = root.WriteFile("Data/tiny.bin", std::string(15, 'x'));
    EXPECT_FALSE(Sign(tiny));
    EXPECT_FALSE(Check(tiny));
    EXPECT_FALSE(Check(root.Path() / "Data/absent.bin"));
    unsigned char ok = 0xAA;
    signFile(nullptr, &ok);
    EXPECT_EQ(ok, 0);
}

TEST_F(SigningLibrary, DataMacsAndFileBuffersCheckOnlyUnchanged) {
    ASSERT_TRUE(LoadKey(kKey));
    std::vector<unsigned char> data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::array<unsigned char, SECURITY_DATA_MAC_SIZE> mac{};
    unsigned char ok = 0;
    signData(data.data(), static_cast<unsigned>(data.size()), mac.data(), &ok);
    ASSERT_EQ(ok, 1);
    checkData(data.data(), static_cast<unsigned>(data.size()), mac.data(), &ok);
    EXPECT_EQ(ok, 1);
    data[5] ^= 0x80;
    // ok still holds 1 from the check before, so the library has to write the 0 itself.
    checkData(data.data(), static_cast<unsigned>(data.size()), mac.data(), &ok);
    EXPECT_EQ(ok, 0);
    // Restores the data, which the file signature part below uses unaltered.
    data[5] ^= 0x80;

    std::array<unsigned char, SECURITY_FILE_SIGNATURE_SIZE> signature{};
    signFileBuffer(data.data(), static_cast<unsigned>(data.size()), signature.data(), &ok);
    ASSERT_EQ(ok, 1);
    // A data MAC is not a prefix of the file signature of the same bytes.
    EXPECT_NE(std::vector<unsigned char>(mac.begin(), mac.end()),
              std::vector<unsigned char>(signature.begin(), signature.begin() + 8));
    checkFileBuffer(data.data(), static_cast<unsigned>(data.size()), signature.data(), &ok);
    EXPECT_EQ(ok, 1);
    // Changes the last byte of the signature, so a comparison that stopped early would be noticed.
    signature[15] ^= 1;
    checkFileBuffer(data.data(), static_cast<unsigned>(data.size()), signature.data(), &ok);
    EXPECT_EQ(ok, 0);

    ASSERT_TRUE(LoadKey(kOtherKey, "Data/other.txt"));
    // Undoes the change above, leaving the wrong key as the one reason to fail.
    signature[15] ^= 1;
    checkFileBuffer(data.data(), static_cast<unsigned>(data.size()), signature.data(), &ok);
    EXPECT_EQ(ok, 0);
}
