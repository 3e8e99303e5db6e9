// The logger's two costs. A log call that a rule filters out, beside a bare vsnprintf of the same
// message into a 1024-byte buffer (the call formats its text before the rules decide, so this is
// the floor; the target is at most 1.5 times it). And lines per second written to a log file from
// 1 and 8 threads, beside write(2) of an equally long line to a file from as many threads.
// Prints the ratios after the table.

#include "kz/base/kzStream.h"
#include "kz/base/kzString.h"
#include "kz/debug/kzLogger.h"
#include "kz/debug/kzLoggerSettings.h"
#include "kz/debug/kzLoggerStreamState.h"
#include "kz/file/kzFileManager.h"

#include "zvBenchRatio.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using kz::String;

constexpr int kFilteredStream = 1;
constexpr int kFileStream = 2;

fs::path s_folder;
kz::file::FileManager* s_fileManager = nullptr;
int s_baselineFile = -1;
char s_baselineLine[256];
size_t s_baselineLength = 0;

// Takes its arguments as the log call does, so both sides pay for the variadic call.
__attribute__((noinline, format(printf, 2, 3))) int formatLikeTheLogger(char* buffer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, 1024, format, args);
    va_end(args);
    return length;
}

void FilteredOutLogCall(benchmark::State& state)
{
    int frame = 0;
    for (auto _ : state) {
        kz::Logger::log(kFilteredStream, 1, 1, __FILE__, "kz::Bench::filtered", __LINE__,
                        "frame %d took %.3f ms on %s\n", ++frame, 16.6667, "Render");
    }
}
BENCHMARK(FilteredOutLogCall);

void BareVsnprintf(benchmark::State& state)
{
    char buffer[1024];
    int frame = 0;
    for (auto _ : state) {
        formatLikeTheLogger(buffer, "frame %d took %.3f ms on %s\n", ++frame, 16.6667, "Render");
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BareVsnprintf);

void LogFileLines(benchmark::State& state)
{
    int line = 0;
    for (auto _ : state) {
        kz::Logger::log(kFileStream, 1, 2, __FILE__, "kz::Bench::lines", __LINE__,
                        "frame %d took %.3f ms on %s\n", ++line, 16.6667, "Render");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(LogFileLines)->Threads(1)->Threads(8)->UseRealTime()->MinTime(zv::bench::minTime(0.3));

void WriteFileLines(benchmark::State& state)
{
    for (auto _ : state) {
        if (::write(s_baselineFile, s_baselineLine, s_baselineLength) < 0)
            state.SkipWithError("write failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(WriteFileLines)->Threads(1)->Threads(8)->UseRealTime()->MinTime(zv::bench::minTime(0.3));

// Stream 1 blocks everything below warnings and writes nowhere; stream 2 writes every line to a
// log file under a scratch documents folder.
bool setUpLogger()
{
    char pattern[] = "/tmp/zorvan-logger-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return false;
    s_folder = pattern;
    setenv("ZORVAN_DOCUMENTS", pattern, 1);
    s_fileManager = kz::file::createFileManager();

    kz::Logger* logger = kz::Logger::createInstance();
    kz::Logger::Settings& settings = logger->getSettings();
    auto* filtered = static_cast<kz::Logger::Stream::Settings*>(settings.createMultiSubsection(String("stream")));
    filtered->setValue(String("Desc"), String("1"));
    auto* rule = static_cast<kz::Filter::Rule::Settings*>(filtered->createMultiSubsection(String("rule")));
    rule->setValue(String("Type"), String("loglevel"));
    rule->setValue(String("SubType"), String("lt"));
    rule->setValue(String("Action"), String("block"));
    rule->setValue(String("Value"), String("warning"));

    auto* file = static_cast<kz::Logger::Stream::Settings*>(settings.createMultiSubsection(String("stream")));
    file->setValue(String("Desc"), String("2"));
    file->setValue(String("Format"), String("%H:%M:%S.%s [%l] %F(%n) %f: %o"));
    auto* output = static_cast<kz::Logger::Output::Settings*>(file->createMultiSubsection(String("output")));
    output->setValue(String("Type"), String("file"));
    output->setValue(String("Desc"), String("bench_%Y%m%d_%H%M%S.txt"));
    auto* level = static_cast<kz::Log::Level::Settings*>(settings.createMultiSubsection(String("loglevel"), String("info")));
    level->setValue(String("Name"), String("INFO"));
    logger->init();
    if (logger->getStream(kFileStream) == nullptr || logger->getStream(kFileStream)->m_outputCount != 1)
        return false;

    // The baseline writes a line as long as the logger's.
    s_baselineLength = static_cast<size_t>(std::snprintf(s_baselineLine, sizeof(s_baselineLine),
                                                         "12:34:56.789 [INFO] logger(97) lines: frame %d took %.3f ms on %s\n",
                                                         123456, 16.6667, "Render"));
    s_baselineFile = ::open((s_folder / "baseline.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    return s_baselineFile >= 0;
}

void tearDown()
{
    kz::Logger::destroyInstance();
    delete s_fileManager;
    ::close(s_baselineFile);
    std::error_code ignored;
    fs::remove_all(s_folder, ignored);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"The logger against bare formatting and write(2)",
                        Clock::Real,
                        {{"filtered-out log call", "FilteredOutLogCall", "BareVsnprintf", TimeOf, atMost(1.5)},
                         {"file lines from 1 thread", "LogFileLines/threads:1", "WriteFileLines/threads:1", Faster},
                         {"file lines from 8 threads", "LogFileLines/threads:8", "WriteFileLines/threads:8", Faster}}};
    const auto setUp = [] {
        if (setUpLogger())
            return true;
        std::fprintf(stderr, "logger set-up failed\n");
        return false;
    };
    return zvBenchMain(argc, argv, ratios, {setUp, tearDown});
}
