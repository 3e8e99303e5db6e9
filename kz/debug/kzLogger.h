#pragma once

namespace kz {

// The engine's one logging call. Every module logs through it from the first day; until the
// logger's configuration, streams and outputs exist, the message text goes to standard error.
class Logger {
public:
    // stream: 1 for every engine and game call; user: 1 for nearly every message;
    // level: 1 debug, 2 info, 3 warning, 4 error, 5 fatal. The format ends in its own "\n".
    static void log(int stream, int user, int level, const char* file, const char* function,
                    int line, const char* format, ...) __attribute__((format(printf, 7, 8)));
};

} // namespace kz
