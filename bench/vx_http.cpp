// The online SDK's HTTP engines beside a bare libcurl easy transfer of the same URL, against the
// test peer on 127.0.0.1: 64 MiB through the threaded engine (target: at least 0.8x the bare
// transfer's bytes per second), 8 MiB through the scheduler-driven engine (one update per 100 ms
// job period, so its rate is bounded by what one update reads; reported, no target), and the
// latency of a 1 KiB GET. The threaded engine's thread sleeps 100 ms at a time while idle and
// nothing wakes it early, so a request made while it idles waits up to 100 ms for its first
// update: its 1 KiB latency averages about half of that, where the bare transfer takes a few
// milliseconds. The large transfers are therefore timed from their first body byte to their end,
// so that the rate compares the transfers and the wake-up shows in the latency figure alone.
#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/HTTP/HTTPClient.h"
#include "ViroriDeze/HTTP/HTTPModule.h"
#include "ViroriDeze/HTTP/HTTPResult.h"
#include "ViroriDeze/HTTP/HTTPURL.h"
#include "ViroriDeze/HTTP/HTTPWriter.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/SDK.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

constexpr long kBigBytes = 64L * 1024 * 1024;
constexpr long kJobBytes = 8L * 1024 * 1024;

int s_port = 0;
int s_peerPid = 0;
FILE* s_pPeer = nullptr;

std::string PeerUrl(const std::string& path) { return "http://127.0.0.1:" + std::to_string(s_port) + path; }

bool StartPeer()
{
    std::string source = __FILE__;
    source = source.substr(0, source.rfind('/')) + "/../tests/ViroriDeze/peers/http_fixture.py";
    s_pPeer = ::popen(("exec python3 " + source).c_str(), "r");
    char line[128];
    while (s_pPeer != nullptr && std::fgets(line, sizeof(line), s_pPeer) != nullptr) {
        char name[32];
        int value = 0;
        if (std::string(line).rfind("ready", 0) == 0)
            break;
        if (std::sscanf(line, "%31s %d", name, &value) == 2)
            (std::string(name) == "pid" ? s_peerPid : s_port) = value;
    }
    return s_port != 0;
}

void StopPeer()
{
    if (s_peerPid > 0)
        ::kill(s_peerPid, SIGTERM);
    if (s_pPeer != nullptr)
        ::pclose(s_pPeer);
}

using SteadyClock = std::chrono::steady_clock;

// Counts the body's bytes and notes when the first arrived.
struct ByteCount {
    void Add(std::size_t uiLength)
    {
        if (m_bytes == 0)
            m_first = SteadyClock::now();
        m_bytes += static_cast<long>(uiLength);
    }
    long m_bytes = 0;
    SteadyClock::time_point m_first = SteadyClock::now();
};

class CountingWriter : public Vexmar::HTTPWriter {
public:
    explicit CountingWriter(ByteCount& count) : m_count(count) {}
    bool Write(const void*, Vexmar::qUnsignedInt32 uiLength) override
    {
        m_count.Add(uiLength);
        return true;
    }

private:
    ByteCount& m_count;
};

// Waits for the end of a call without polling.
struct CallEnd {
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bEnded = false;

    static void OnEnd(Vexmar::CallContext*, std::uintptr_t* pArgument)
    {
        auto* self = reinterpret_cast<CallEnd*>(*pArgument);
        const std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_bEnded = true;
        self->m_changed.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_bEnded; });
    }
};

void EngineGet(Vexmar::qInt32 iType, const std::string& url, ByteCount& count)
{
    Vexmar::HTTPClient client(Vexmar::HTTPModule::GetEngineIdOfType(iType));
    auto* context = new Vexmar::CallContext();
    CallEnd end;
    context->RegisterCallback(&CallEnd::OnEnd, reinterpret_cast<std::uintptr_t>(&end));
    Vexmar::HTTPResult result;
    CountingWriter writer(count);
    if (client.GET(*context, Vexmar::HTTPURL(url.c_str()), &result, &writer, {}))
        end.Wait();
    context->Release();
}

void BareGet(const std::string& url, ByteCount& count)
{
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &count);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t items, void* user) {
        static_cast<ByteCount*>(user)->Add(size * items);
        return size * items;
    });
    curl_easy_perform(handle);
    curl_easy_cleanup(handle);
}

void ThreadEngineGet(const std::string& url, ByteCount& count) { EngineGet(Vexmar::HTTPModule::HTTP_ENGINE_THREAD, url, count); }
void JobEngineGet(const std::string& url, ByteCount& count) { EngineGet(Vexmar::HTTPModule::HTTP_ENGINE_GV, url, count); }

// fromFirstByte: the time runs from the first body byte to the end, else from the request.
void Transfer(benchmark::State& state, void (*get)(const std::string&, ByteCount&), long bytes, bool fromFirstByte)
{
    const std::string url = PeerUrl("/big?n=" + std::to_string(bytes));
    for (auto _ : state) {
        ByteCount count;
        const SteadyClock::time_point start = SteadyClock::now();
        get(url, count);
        const SteadyClock::time_point end = SteadyClock::now();
        if (count.m_bytes != bytes)
            state.SkipWithError("short transfer");
        state.SetIterationTime(std::chrono::duration<double>(end - (fromFirstByte ? count.m_first : start)).count());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void ThreadEngineBig(benchmark::State& state) { Transfer(state, ThreadEngineGet, kBigBytes, true); }
BENCHMARK(ThreadEngineBig)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(zv::bench::iterations(5));
void BareEasyBig(benchmark::State& state) { Transfer(state, BareGet, kBigBytes, true); }
BENCHMARK(BareEasyBig)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(zv::bench::iterations(5));
void JobEngine8MiB(benchmark::State& state) { Transfer(state, JobEngineGet, kJobBytes, false); }
BENCHMARK(JobEngine8MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
void ThreadEngine1KiB(benchmark::State& state) { Transfer(state, ThreadEngineGet, 1024, false); }
BENCHMARK(ThreadEngine1KiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(zv::bench::iterations(20));
void BareEasy1KiB(benchmark::State& state) { Transfer(state, BareGet, 1024, false); }
BENCHMARK(BareEasy1KiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(zv::bench::iterations(20));

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"SDK HTTP engines beside a bare libcurl transfer",
                        Clock::Real,
                        {{"64 MiB through the threaded engine, bytes per second", "ThreadEngineBig",
                          "BareEasyBig", Faster, atLeast(0.8)},
                         {"1 KiB GET through the threaded engine (its idle thread wakes every 100 ms)", "ThreadEngine1KiB",
                          "BareEasy1KiB", TimeOf}}};
    Hooks hooks;
    hooks.m_setUp = [] {
        if (!StartPeer())
            return false;
        Vexmar::HTTPModule::Install();
        Vexmar::SDKStartUp();
        Vexmar::Core::AcquireCore();
        Vexmar::HTTPModule::GetInstance();
        // The request lines at Info would be timed with the transfers.
        Vexmar::EventLog::GetInstance()->SetThreshold(Vexmar::EventLog::Warning);
        return true;
    };
    hooks.m_tearDown = [] {
        Vexmar::HTTPModule::ReleaseInstance();
        Vexmar::Core::ReleaseCore();
        Vexmar::SDKShutDown();
        StopPeer();
    };
    return zvBenchMain(argc, argv, ratios, hooks);
}
