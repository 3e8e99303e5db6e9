#include "platform/os/osSignal.h"

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZV_SANITIZER_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define ZV_SANITIZER_BUILD 1
#endif
#endif

namespace platform::os {

namespace {

volatile std::sig_atomic_t s_stopRequested = 0;
std::atomic<bool> s_crashInstalled{false};
std::atomic<int> s_crashing{0};
std::atomic<void (*)()> s_crashFlush{nullptr};

constexpr std::size_t kMaxPath = 1024;
char s_reportPath[kMaxPath];

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void onStopSignal(int)
{
    s_stopRequested = 1;
}

void writeText(int file, const char* text)
{
    std::size_t length = 0;
    while (text[length] != 0)
        ++length;
    while (length > 0) {
        const ssize_t written = ::write(file, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

// Decimal text of a small non-negative number, without the C library.
void formatNumber(int value, char* out)
{
    char digits[12];
    int count = 0;
    unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
        digits[count++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && count < 11);
    for (int i = 0; i < count; ++i)
        out[i] = digits[count - 1 - i];
    out[count] = 0;
}

void onCrashSignal(int signal, siginfo_t* info, void*)
{
    // A crash while the first one is reported, on this or another thread, only ends the process.
    if (s_crashing.exchange(1) != 0)
        ::_exit(1);
    if (void (*flush)() = s_crashFlush.load())
        flush();
    if (s_reportPath[0] != 0) {
        const int file = ::open(s_reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (file >= 0) {
            char number[16];
            writeText(file, "Zorvan stopped after a fatal error.\nsignal ");
            formatNumber(signal, number);
            writeText(file, number);
            writeText(file, "\ncode ");
            formatNumber(info != nullptr ? info->si_code : 0, number);
            writeText(file, number);
            writeText(file, "\n");
            ::close(file);
        }
    }
    writeText(2, "Zorvan stopped after a fatal error; a report was written to the user's folder.\n");
    ::_exit(1);
}

constexpr std::size_t kSignalStackSize = 64 * 1024;

} // namespace

bool installStopHandlers()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // A second request ends the process the ordinary way, should shutdown stall.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

bool isStopRequested()
{
    return s_stopRequested != 0;
}

void requestStop()
{
    s_stopRequested = 1;
}

void clearStopRequest()
{
    s_stopRequested = 0;
}

bool installCrashHandler(const char* reportPath, bool evenUnderSanitizers)
{
#ifdef ZV_SANITIZER_BUILD
    if (!evenUnderSanitizers)
        return false;
#else
    (void)evenUnderSanitizers;
#endif
    if (reportPath == nullptr || std::strlen(reportPath) >= kMaxPath)
        return false;
    std::strcpy(s_reportPath, reportPath);
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = onCrashSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (int signal : kCrashSignals)
        if (sigaction(signal, &action, nullptr) != 0)
            return false;
    s_crashInstalled.store(true);
    return true;
}

bool isCrashHandlerInstalled()
{
    return s_crashInstalled.load();
}

void setCrashFlush(void (*flush)())
{
    s_crashFlush.store(flush);
}

ThreadSignalStack::ThreadSignalStack()
{
    if (!isCrashHandlerInstalled())
        return;
    m_stack = std::malloc(kSignalStackSize);
    if (m_stack == nullptr)
        return;
    stack_t stack;
    std::memset(&stack, 0, sizeof(stack));
    stack.ss_sp = m_stack;
    stack.ss_size = kSignalStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        std::free(m_stack);
        m_stack = nullptr;
    }
}

ThreadSignalStack::~ThreadSignalStack()
{
    if (m_stack == nullptr)
        return;
    stack_t stack;
    std::memset(&stack, 0, sizeof(stack));
    stack.ss_flags = SS_DISABLE;
    sigaltstack(&stack, nullptr);
    std::free(m_stack);
}

} // namespace platform::os
