#pragma once

#include "kz/swf/as_environment.h"
#include "kz/swf/asm/assembler.h"
#include "kz/swf/player.h"
#include "kz/swf/root.h"
#include "kz/swf/vm/action_block.h"

#include "kz/base/kzLogSink.h"

#include <gtest/gtest.h>

#include <cstdarg>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace gameswf::test {

// A player with one movie whose trace lines are collected.
struct movie_fixture {
    movie_fixture()
    {
        owner = std::make_unique<player>();
        owner->set_trace_handler([](const char* text, void* context) { static_cast<movie_fixture*>(context)->traces.push_back(text); }, this);
        movie = owner->create_root();
        movie->set_random_seed(7);
    }
    ~movie_fixture()
    {
        movie->drop_ref();
        owner.reset();
    }

    // Assembles and runs a block; the assembly must succeed. False when the block was refused
    // or its run aborted.
    bool run(const std::string& source)
    {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(assembler::assemble(source, bytes, error)) << error << "\n" << source;
        const auto block = action_block::decode(bytes.data(), static_cast<int>(bytes.size()), "test");
        return block && movie->run(block);
    }
    std::string joined() const
    {
        std::string text;
        for (size_t i = 0; i < traces.size(); ++i)
            text += (i > 0 ? "|" : "") + traces[i];
        return text;
    }

    std::unique_ptr<player> owner;
    root* movie = nullptr;
    std::vector<std::string> traces;
};

// Collects the log lines of warning level and above while it lives.
struct log_capture {
    log_capture() { previous = kz::setLogSink(&log_capture::sink); }
    ~log_capture() { kz::setLogSink(previous); }
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> collected;
        return collected;
    }
    static void sink(int, int, int level, const char*, const char*, int, const char* format, va_list args)
    {
        if (level < 3)
            return;
        char text[512];
        std::vsnprintf(text, sizeof(text), format, args);
        // A line is kept without its line feed.
        const size_t length = std::strlen(text);
        if (length > 0 && text[length - 1] == '\n')
            text[length - 1] = 0;
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back(text);
        added().notify_all();
    }
    // Waits until `count` lines have come (from any thread).
    static void wait_for(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex());
        added().wait(lock, [count] { return lines().size() >= count; });
    }
    static std::condition_variable& added()
    {
        static std::condition_variable c;
        return c;
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    kz::LogSink previous = nullptr;
};

// Asks the numpy oracle; requests are "<op> <operands>", answers come back in the same order.
inline std::vector<std::string> ask_float32_oracle(const std::vector<std::string>& requests)
{
    char path[] = "/tmp/swf-oracle-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    FILE* file = fdopen(fd, "w");
    for (size_t i = 0; i < requests.size(); ++i)
        std::fprintf(file, "%zu %s\n", i, requests[i].c_str());
    std::fclose(file);
    const std::string command = std::string(ZV_NUMPY_PYTHON) + " " + ZV_SOURCE_DIR + "/tests/kz/swf/float32_oracle.py < " + path;
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::string> answers(requests.size());
    char line[256];
    size_t count = 0;
    while (pipe != nullptr && std::fgets(line, sizeof(line), pipe) != nullptr) {
        size_t id = 0;
        char answer[64] = {};
        if (std::sscanf(line, "%zu %63s", &id, answer) == 2 && id < answers.size()) {
            answers[id] = answer;
            ++count;
        }
    }
    const int status = pipe != nullptr ? pclose(pipe) : -1;
    std::remove(path);
    EXPECT_EQ(status, 0) << "the oracle needs python3 with numpy (python3-numpy)";
    EXPECT_EQ(count, requests.size());
    return answers;
}

// A float's bits as the oracle writes them.
inline std::string float_bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    char text[16];
    std::snprintf(text, sizeof(text), "%08x", bits);
    return text;
}

} // namespace gameswf::test
