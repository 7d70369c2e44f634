// A 10 MB upload by the file-transfer component to pyftpdlib on loopback,
// against the same upload by a bare libcurl handle in the same run.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "bench/BenchRoot.h"
#include "bench/RateReporter.h"
#include "KivBase/CDispatcher.h"
#include "kivtools/CContextFile.h"
#include "Peripherals/CFileCom.h"
#include "tests/support/SimProcess.h"

namespace fs = std::filesystem;

namespace {

// Both uploads move this many bytes (10 * 1024 * 1024 = 10485760), so their rates can be compared.
constexpr std::size_t kFileSize = 10 * 1024 * 1024;

// Counts the component's results.
class Results : public IComponent {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int ReloadConfig() override { return 0; }
    // A non-zero status sets m_failed and nothing clears it, so after one failed upload WaitFor
    // returns false for the later ones too.
    int OnEvent(const CKIVEvent& event) override {
        std::lock_guard guard(m_mutex);
        ++m_count;
        m_failed |= event.GetStatus() != 0;
        m_changed.notify_all();
        return 0;
    }
    // `count` is a total since construction, not a number of new results. The outcome of wait_for
    // is dropped because the return line checks the count again under the same lock; after 120 s
    // without the result that gives false.
    bool WaitFor(int count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(120), [&] { return m_count >= count; });
        return m_count >= count && !m_failed;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
    bool m_failed = false;
};

// pyftpdlib serving <root>/served, and the file to send.
struct Peer {
    // Declared before `process`: members are destroyed in reverse order, so the server's process
    // object goes before the folder it serves from.
    BenchRoot root;
    std::unique_ptr<testsupport::SimProcess> process;
    std::uint16_t port = 0;
    fs::path file;

    Peer() {
        fs::create_directories(root.Path() / "served");
        fs::create_directories(root.Path() / "Data" / "Log");
        fs::create_directories(root.Path() / "Data" / "Parameters");
        file = root.Path() / "Data" / "Log" / "BENCH.DAT";
        // The temporary stream closes at the end of the statement, so the whole file is written
        // before an upload opens it.
        std::ofstream(file, std::ios::binary) << std::string(kFileSize, 'k');
        const fs::path portFile = root.Path() / "peer.port";
        process = std::make_unique<testsupport::SimProcess>(
            KIV_TEST_PYTHON, std::vector<std::string>{std::string(KIV_TEST_SUPPORT_DIR) + "/ftp_peer.py", "--port-file",
                                                      portFile.string(), "--root", (root.Path() / "served").string(),
                                                      "--user", "kiv", "--password", "pw"});
        // Waits up to 3000 * 10 ms = 30 s for the server to report its port; without the file,
        // `port` stays 0.
        for (int i = 0; i < 3000 && !fs::exists(portFile); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream(portFile) >> port;
    }
};

Peer& ThePeer() {
    // Built on the first call and kept until the program ends, so both benchmarks use the same
    // server and source file.
    static Peer peer;
    return peer;
}

void BM_CFileComUpload10MB(benchmark::State& state) {
    Peer& peer = ThePeer();
    // The "..\\Data" paths below are relative: they lead to the peer's Data folder only from its
    // bin folder.
    fs::current_path(peer.root.Path() / "bin");
    std::ofstream(peer.root.Path() / "Data" / "Parameters" / "FileCom.ini")
        << "[FileCom Component]\nServer Name=127.0.0.1\nServer Port=" << peer.port << "\nUsername=kiv\nPassword=pw\n";
    CContextFile::SetNormalPath("..\\Data\\Context");
    CContextFile::SetBackupPath("..\\Data\\ContextBackup");
    Results results;
    CDispatcher::GetInstance().Start();
    // Subscribed before the first Put, so that the first upload's result is counted.
    CDispatcher::GetInstance().Subscribe(COM_FILE_COMP, RETURN_EVENT, &results);
    CFileCom fileCom;
    fileCom.Start();
    int sent = 0;
    for (auto _ : state) {
        fileCom.Put("..\\Data\\Log\\BENCH.DAT", "");
        // `sent` grows with the total in `results`, so one upload has ended before the next Put.
        if (!results.WaitFor(++sent)) {
            state.SkipWithError("the upload failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
    // The dispatcher holds a pointer to the local `results`, so both are stopped while it still
    // exists.
    fileCom.Stop();
    CDispatcher::GetInstance().Stop();
}
// The iteration count and UseRealTime become part of the run's name, which main looks up in full;
// change them together.
BENCHMARK(BM_CFileComUpload10MB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_BareCurlUpload10MB(benchmark::State& state) {
    Peer& peer = ThePeer();
    const std::string url = "ftp://127.0.0.1:" + std::to_string(peer.port) + "/BARE.DAT";
    for (auto _ : state) {
        FILE* in = std::fopen(peer.file.c_str(), "rb");
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_USERPWD, "kiv:pw");
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        // "-" selects active FTP with libcurl's default local address: the server connects back
        // for the data.
        curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");
        curl_easy_setopt(curl, CURLOPT_READDATA, in);
        // curl_easy_setopt is variadic and converts nothing, so the size must be passed as a
        // curl_off_t.
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(kFileSize));
        const CURLcode code = curl_easy_perform(curl);
        // The handle refers to `in`, so it is released first; both are released before the result
        // is checked, also on failure.
        curl_easy_cleanup(curl);
        std::fclose(in);
        if (code != CURLE_OK) {
            state.SkipWithError("the upload failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_BareCurlUpload10MB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    RateReporter reporter("bytes_per_second");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.Rate("BM_CFileComUpload10MB/iterations:5/real_time");
    const double bare = reporter.Rate("BM_BareCurlUpload10MB/iterations:5/real_time");
    // Rate gives 0 for a benchmark that was filtered out, so the division needs both. Rates of 80
    // and 100 MB per second print 0.80.
    if (ours > 0 && bare > 0)
        std::printf("CFileCom upload / bare libcurl upload: %.2f (MB per second %.1f vs %.1f)\n", ours / bare,
                    ours / 1e6, bare / 1e6);
    benchmark::Shutdown();
    return 0;
}
