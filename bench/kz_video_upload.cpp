// A 256 MiB video (a sparse file) uploaded by the video-site client to a socket sink in this
// program, beside a bare libcurl POST that reads the same file through a read callback to the same
// sink. Prints the client's bytes per second as a multiple of the bare POST's, and how much the
// process's peak memory grew over the uploads (the file is streamed, never loaded).

#include "kz/online/youtube/kzGMVYouTubeClient.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

// The file size, the announced POST length, the throughput figures and the check on the sink all
// rest on this value.
constexpr uint64_t kVideoBytes = 256ull * 1024 * 1024;

// Reads each request's head and its announced body, drops the body and answers 201.
class SocketSink {
public:
    SocketSink()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        // The port stays zero from the initialiser, so the system picks a free one at bind.
        // getsockname then reads it back, in network byte order, for url() to use.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(m_listener, 4);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started last, once the socket is listening and the port is known, because serve() uses
        // the socket at once.
        m_thread = std::thread([this] { serve(); });
    }
    ~SocketSink()
    {
        // The flag is set first, then the shutdown wakes a blocked accept so that the thread can
        // leave its loop. The socket is closed only after the join, so serve() never calls accept
        // on a descriptor that has been closed or reused.
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // The body size of the latest request answered, not a sum over all requests.
    uint64_t received() const { return m_received.load(); }

private:
    void serve()
    {
        while (!m_stop) {
            // Connections are handled one at a time on this thread, and a failed accept ends it.
            const int connection = ::accept(m_listener, nullptr, nullptr);
            if (connection < 0)
                return;
            answer(connection);
            ::close(connection);
        }
    }
    void answer(int connection)
    {
        // Static to keep 256 KiB off the thread's stack. Sharing it is fine because only the
        // serving thread calls answer().
        static char buffer[256 * 1024];
        std::string head;
        ssize_t got = 0;
        // Reads until the blank line that ends the head. The last read may also bring in the first
        // bytes of the body, which are counted below.
        while (head.find("\r\n\r\n") == std::string::npos && (got = ::recv(connection, buffer, sizeof(buffer), 0)) > 0)
            head.append(buffer, static_cast<size_t>(got));
        const size_t end = head.find("\r\n\r\n");
        // The peer closed or failed before sending a whole head, so it gets no reply and the
        // received count stays as it was.
        if (end == std::string::npos)
            return;
        const size_t field = head.find("Content-Length: ");
        // 16 is the length of "Content-Length: ", so the number starts right after it. The match
        // is case-sensitive, and a request without the field is taken to have no body.
        uint64_t left = field != std::string::npos ? std::stoull(head.substr(field + 16)) : 0;
        // Body bytes that came with the head. If 1,000 bytes were read and the blank line starts
        // at 196, then 1000 - 196 - 4 = 800 belong to the body.
        const uint64_t already = head.size() - end - 4;
        // Taking the smaller value keeps the unsigned count from wrapping below zero.
        left -= std::min(left, already);
        uint64_t total = already;
        while (left > 0 && (got = ::recv(connection, buffer, sizeof(buffer), 0)) > 0) {
            left -= std::min<uint64_t>(left, static_cast<uint64_t>(got));
            total += static_cast<uint64_t>(got);
        }
        // Stored before the reply goes out, so a client that has its answer finds the finished
        // count in received().
        m_received = total;
        const char reply[] = "HTTP/1.1 201 Created\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(connection, reply, sizeof(reply) - 1, MSG_NOSIGNAL);
    }

    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_received{0};
    std::thread m_thread;
};

struct Fixture {
    std::filesystem::path file;
    SocketSink* sink = nullptr;
    long rssBeforeKiB = 0;
};

Fixture& fixture()
{
    static Fixture value;
    return value;
}

// A field of /proc/self/status in KiB.
long statusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // Takes the first line that starts with the field name. stol skips the blanks before the
    // number and stops at the unit after it. A field that isn't found gives 0.
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    return 0;
}

size_t readFile(char* buffer, size_t size, size_t count, void* file)
{
    return std::fread(buffer, 1, size * count, static_cast<std::FILE*>(file));
}

size_t dropAnswer(char*, size_t size, size_t count, void*)
{
    // libcurl treats any smaller return value as a write error and aborts the transfer.
    return size * count;
}

void barePost(benchmark::State& state)
{
    for (auto _ : state) {
        // Opened anew for each upload, so every POST reads from the start of the file.
        std::FILE* file = std::fopen(fixture().file.c_str(), "rb");
        CURL* handle = curl_easy_init();
        const std::string url = fixture().sink->url() + kz::online::gmvYouTubeClient::kUploadPath;
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        // The option is passed through a variadic call, so the value must have exactly the type
        // curl_off_t. It becomes the Content-Length that the sink waits for.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(kVideoBytes));
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, &readFile);
        curl_easy_setopt(handle, CURLOPT_READDATA, file);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &dropAnswer);
        curl_easy_setopt(handle, CURLOPT_PROXY, "");
        // A header name with no value removes that header. The sink never sends an interim 100
        // reply, so with the header in place libcurl would pause before sending the body.
        curl_slist* headers = curl_slist_append(nullptr, "Expect:");
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
        if (curl_easy_perform(handle) != CURLE_OK)
            state.SkipWithError("the bare POST failed");
        // libcurl does not copy the header list, so it is freed only after the transfer.
        curl_slist_free_all(headers);
        curl_easy_cleanup(handle);
        std::fclose(file);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kVideoBytes));
}

void clientUpload(benchmark::State& state)
{
    kz::online::gmvYouTubeClient client;
    const std::string path = fixture().file.string();
    // Widens each byte to one UTF-16 unit, which is exact only for an ASCII path.
    const std::u16string widePath(path.begin(), path.end());
    for (auto _ : state) {
        if (!client.upload("ride.webm", widePath.c_str(), "A ride", "Bench", "bike", "Sports"))
            state.SkipWithError("the upload failed");
    }
    // Looks at the last request only, since the sink overwrites its count each time.
    if (fixture().sink->received() < kVideoBytes)
        state.SkipWithError("the sink did not receive the whole file");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kVideoBytes));
}

BENCHMARK(barePost)->Unit(benchmark::kMillisecond)->Iterations(zv::bench::iterations(4));
BENCHMARK(clientUpload)->Unit(benchmark::kMillisecond)->Iterations(zv::bench::iterations(4));

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"A 256 MiB upload by the video-site client against a bare libcurl POST of the same file",
                        Clock::Real,
                        {{"video-site client, bytes per second", "clientUpload", "barePost", Faster}}};
    Hooks hooks;
    hooks.m_setUp = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        Fixture& f = fixture();
        f.file = std::filesystem::temp_directory_path() / ("zv_video_upload_" + std::to_string(::getpid()) + ".webm");
        std::ofstream(f.file, std::ios::binary).close();
        // Extending an empty file sets its length without writing data, which keeps it sparse
        // where the file system allows.
        std::filesystem::resize_file(f.file, kVideoBytes);
        f.sink = new SocketSink();
        // The address exists only once the sink has bound its port, so this must follow its
        // construction.
        kz::online::gmvYouTubeClient::setUploadHost(f.sink->url().c_str());
        // Taken last, so that memory used by the set-up above is not counted as growth.
        f.rssBeforeKiB = statusKiB("VmRSS:");
        return true;
    };
    hooks.m_tearDown = [] {
        Fixture& f = fixture();
        // VmHWM is the peak of the whole process, so the growth covers both benchmarks and the
        // sink's buffer, not the client alone.
        const long growth = statusKiB("VmHWM:") - f.rssBeforeKiB;
        std::printf("  peak memory growth over the uploads: %.1f MiB (limit 16 MiB)\n", growth / 1024.0);
        delete f.sink;
        std::filesystem::remove(f.file);
    };
    return zvBenchMain(argc, argv, ratios, hooks);
}
