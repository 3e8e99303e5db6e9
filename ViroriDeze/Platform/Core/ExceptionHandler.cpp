/*
 * Runs a thread's body and deals with exceptions that escape it, steered by process-wide atomic
 * switches. RunGuarded() reports the exception through the stack tracer, records the failure and
 * then either ends the process or returns. The record stays set until ClearRuntimeFailure().
 */
#include "ViroriDeze/Platform/Core/ExceptionHandler.h"

#include "ViroriDeze/Platform/Core/StackTracer.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <atomic>
#include <cstdlib>
#include <exception>

namespace Vexmar {

namespace {

std::atomic<bool> s_bHandling{true};
std::atomic<bool> s_bExitOnException{true};
std::atomic<bool> s_bRuntimeFailure{false};

// The code reported for an exception thrown by code and not caught in the thread's body.
constexpr qUnsignedInt32 kLanguageExceptionCode = 0xE0000000u;

void Report(const char* what)
{
    StackTracer* tracer = StackTracer::Instance();
    VX_SYSTEMCHECK(StackTracer::Instance() != NULL);
    if (tracer != nullptr)
        tracer->ReportException(kLanguageExceptionCode, what, true);
}

} // namespace

void ExceptionHandler::SetHandling(bool bOn) { s_bHandling.store(bOn); }
bool ExceptionHandler::IsHandling() { return s_bHandling.load(); }
void ExceptionHandler::SetExitOnException(bool bOn) { s_bExitOnException.store(bOn); }
bool ExceptionHandler::IsExitingOnException() { return s_bExitOnException.load(); }
bool ExceptionHandler::WasRuntimeFailureDetected() { return s_bRuntimeFailure.load(); }
void ExceptionHandler::ClearRuntimeFailure() { s_bRuntimeFailure.store(false); }

void ExceptionHandler::RunGuarded(void (*body)(void*), void* argument)
{
    // Read once, before the body: switching handling during the run does not affect this call.
    if (!IsHandling()) {
        body(argument);
        return;
    }
    try {
        body(argument);
        return;
    } catch (const std::exception& exception) {
        // Reported inside the handler, while the exception object that owns the text is still
        // alive.
        Report(exception.what());
    } catch (...) {
        Report("unknown exception");
    }
    // Set before the exit, so that code run by std::exit can still see it.
    s_bRuntimeFailure.store(true);
    if (IsExitingOnException())
        std::exit(1);
}

} // namespace Vexmar
