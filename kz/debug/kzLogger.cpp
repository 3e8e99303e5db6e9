#include "kz/debug/kzLogger.h"

#include <cstdarg>
#include <cstdio>

namespace kz {

void Logger::log(int stream, int user, int level, const char* file, const char* function, int line,
                 const char* format, ...)
{
    (void)stream;
    (void)user;
    (void)level;
    (void)file;
    (void)function;
    (void)line;
    if (format == nullptr)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

} // namespace kz
