#pragma once

// The engine configuration of a program a test starts in-process: the threaded I/O component and
// the program's log in a file of the logs folder (which a test reads back, or sees on standard
// output with ZORVAN_LOG_STDOUT=1), then whatever else the test gives (an online element, say).

#include <string>

namespace zvtest {

inline std::string loggedEngineConfiguration(const std::string& logFile, const std::string& more = std::string())
{
    return "<kz><system name=\"Zorvan\" logging=\"yes\" logconfigname=\"kz\"><components>"
           "<io name=\"io\" active=\"yes\" order=\"0\" linking=\"1\" threaded=\"yes\" threadname=\"io_thread\"/>"
           "</components></system>\n"
           "<logger><loglevels><debug name=\"DEBUG\"/><info name=\"INFO\"/><warning name=\"WARNING\"/>"
           "<error name=\"ERROR\"/><fatal name=\"FATAL\"/></loglevels><streams>"
           "<stream desc=\"kz\" name=\"kz\" format=\"[%l] %f: %o\" flushlatency=\"0\"><outputs>"
           "<output type=\"file\" name=\"file\" desc=\"" +
           logFile + "\"/></outputs></stream></streams></logger>\n" + more + "</kz>\n";
}

} // namespace zvtest
