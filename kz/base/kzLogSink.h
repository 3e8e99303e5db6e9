#pragma once

#include <cstdarg>
#include <cstddef>

// The engine's report path, below every module. Code logs through the per-level macros at the end
// of this file; they fill in the source file, the qualified function name and the line, and hand
// the message to the installed sink. The logger installs itself as the sink when it is created;
// until then (and in programs without a logger) the message text goes to standard error, so no
// error goes unseen.
namespace kz {

// The logger's call: stream, user, level (1 debug, 2 info, 3 warning, 4 error, 5 fatal), source
// file, qualified function name, line, printf format and its arguments.
using LogSink = void (*)(int stream, int user, int level, const char* file, const char* function, int line,
                         const char* format, va_list args);

// Null restores standard error. Returns the sink that was installed.
LogSink setLogSink(LogSink sink);
// Whether a sink is installed (otherwise messages go to standard error).
bool hasLogSink();

void logMessage(int stream, int user, int level, const char* file, const char* function, int line,
                const char* format, ...) __attribute__((format(printf, 7, 8)));
void logMessageV(int stream, int user, int level, const char* file, const char* function, int line,
                 const char* format, va_list args) __attribute__((format(printf, 7, 0)));

// Reports a failed KZ_ASSERT at fatal level and ends the process.
[[noreturn]] void assertionFailed(const char* file, const char* function, int line, const char* condition);

// The qualified name of a function ("kz::thread::WorkManagerImpl::addJob") cut at compile time from
// the compiler's full signature: no return type, no parameters, no template arguments list.
template <std::size_t N>
struct FunctionName {
    char text[N] = {};

    consteval FunctionName(const char (&signature)[N])
    {
        std::size_t end = 0;
        int depth = 0;
        for (std::size_t i = 0; i + 1 < N; ++i) {
            const char c = signature[i];
            if (c == '<') {
                ++depth;
            } else if (c == '>' && depth > 0) {
                --depth;
            } else if (c == '(' && depth == 0) {
                // "operator()" keeps its own pair of parentheses.
                end = (i + 2 < N && signature[i + 1] == ')' && signature[i + 2] == '(') ? i + 2 : i;
                break;
            }
            end = i + 1;
        }
        std::size_t begin = 0;
        depth = 0;
        for (std::size_t i = 0; i < end; ++i) {
            const char c = signature[i];
            if (c == '<')
                ++depth;
            else if (c == '>' && depth > 0)
                --depth;
            else if (c == ' ' && depth == 0)
                begin = i + 1;
        }
        std::size_t out = 0;
        for (std::size_t i = begin; i < end; ++i)
            text[out++] = signature[i];
    }
};

} // namespace kz

// One call per level, on the engine's stream 1 for user 1.
#define KZ_LOG_AT(level, ...)                                                                        \
    do {                                                                                             \
        static constexpr ::kz::FunctionName<sizeof(__PRETTY_FUNCTION__)> kzFunction_{__PRETTY_FUNCTION__}; \
        ::kz::logMessage(1, 1, (level), __FILE__, kzFunction_.text, __LINE__, __VA_ARGS__);         \
    } while (0)

#define KZ_LOG_DEBUG(...) KZ_LOG_AT(1, __VA_ARGS__)
#define KZ_LOG_INFO(...) KZ_LOG_AT(2, __VA_ARGS__)
#define KZ_LOG_WARNING(...) KZ_LOG_AT(3, __VA_ARGS__)
#define KZ_LOG_ERROR(...) KZ_LOG_AT(4, __VA_ARGS__)
#define KZ_LOG_FATAL(...) KZ_LOG_AT(5, __VA_ARGS__)

// Checked in every build: a false condition is reported at fatal level and ends the process.
#define KZ_ASSERT(condition)                                                                         \
    do {                                                                                             \
        if (!(condition)) {                                                                          \
            static constexpr ::kz::FunctionName<sizeof(__PRETTY_FUNCTION__)> kzFunction_{__PRETTY_FUNCTION__}; \
            ::kz::assertionFailed(__FILE__, kzFunction_.text, __LINE__, #condition);                 \
        }                                                                                            \
    } while (0)
