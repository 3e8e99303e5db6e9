// The online SDK's HTTP engines beside a bare libcurl easy transfer of the same URL, against the
// test peer on 127.0.0.1: 64 MiB through the threaded engine (target: at least 0.8x the bare
// transfer's bytes per second), 8 MiB through the scheduler-driven engine (one update per 100 ms
// job period, so its rate is bounded by what one update reads; reported, no target), and the
// latency of a 1 KiB GET. The threaded engine's thread sleeps 100 ms at a time while idle and
// nothing wakes it early, so a request made while it idles waits up to 100 ms for its first
// update: its 1 KiB latency averages about half of that, where the bare transfer takes well under
// a millisecond.
#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/HTTP/HTTPClient.h"
#include "ViroriDeze/HTTP/HTTPModule.h"
#include "ViroriDeze/HTTP/HTTPResult.h"
#include "ViroriDeze/HTTP/HTTPURL.h"
#include "ViroriDeze/HTTP/HTTPWriter.h"
#include "ViroriDeze/SDK.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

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

class CountingWriter : public Vexmar::HTTPWriter {
public:
    bool Write(const void*, Vexmar::qUnsignedInt32 uiLength) override
    {
        m_bytes += uiLength;
        return true;
    }
    long m_bytes = 0;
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

long EngineGet(Vexmar::qInt32 iType, const std::string& url)
{
    Vexmar::HTTPClient client(Vexmar::HTTPModule::GetEngineIdOfType(iType));
    auto* context = new Vexmar::CallContext();
    CallEnd end;
    context->RegisterCallback(&CallEnd::OnEnd, reinterpret_cast<std::uintptr_t>(&end));
    Vexmar::HTTPResult result;
    CountingWriter writer;
    if (client.GET(*context, Vexmar::HTTPURL(url.c_str()), &result, &writer, {}))
        end.Wait();
    context->Release();
    return writer.m_bytes;
}

long BareGet(const std::string& url)
{
    long bytes = 0;
    CURL* handle = curl_easy_init();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &bytes);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void* user) {
        *static_cast<long*>(user) += static_cast<long>(size * count);
        return size * count;
    });
    curl_easy_perform(handle);
    curl_easy_cleanup(handle);
    return bytes;
}

void Transfer(benchmark::State& state, long (*get)(const std::string&), long bytes)
{
    const std::string url = PeerUrl("/big?n=" + std::to_string(bytes));
    for (auto _ : state)
        if (get(url) != bytes)
            state.SkipWithError("short transfer");
    state.SetBytesProcessed(state.iterations() * bytes);
}

long ThreadEngineGet(const std::string& url) { return EngineGet(Vexmar::HTTPModule::HTTP_ENGINE_THREAD, url); }
long JobEngineGet(const std::string& url) { return EngineGet(Vexmar::HTTPModule::HTTP_ENGINE_GV, url); }

void ThreadEngineBig(benchmark::State& state) { Transfer(state, ThreadEngineGet, kBigBytes); }
BENCHMARK(ThreadEngineBig)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
void BareEasyBig(benchmark::State& state) { Transfer(state, BareGet, kBigBytes); }
BENCHMARK(BareEasyBig)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);
void JobEngine8MiB(benchmark::State& state) { Transfer(state, JobEngineGet, kJobBytes); }
BENCHMARK(JobEngine8MiB)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
void ThreadEngine1KiB(benchmark::State& state) { Transfer(state, ThreadEngineGet, 1024); }
BENCHMARK(ThreadEngine1KiB)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);
void BareEasy1KiB(benchmark::State& state) { Transfer(state, BareGet, 1024); }
BENCHMARK(BareEasy1KiB)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"SDK HTTP engines beside a bare libcurl transfer",
                        Clock::Real,
                        {{"64 MiB through the threaded engine, bytes per second (target: at least 0.8x)", "ThreadEngineBig",
                          "BareEasyBig", Faster},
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
