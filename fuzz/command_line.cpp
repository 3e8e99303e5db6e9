// The game's command line on arbitrary bytes: the input split at NUL bytes into the arguments (the
// first one the program path). The offline-mode option is found exactly when one argument is the
// option's whole text; the whole reading (help, refusals, ignored arguments, the online race's
// addresses) must keep to what it says: a refusal is one line, a run asks for an online race only
// with addresses that are addresses, and hosts or joins but not both.

#include "Source/tCommandLine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> arguments(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back() += static_cast<char>(data[i]);
    }
    std::vector<const char*> argv;
    bool expected = false;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
        expected = expected || argument == CommandLine::kOfflineModeOption;
    }
    argv.push_back(nullptr);
    if (CommandLine::hasOfflineModeOption(static_cast<int>(arguments.size()), argv.data()) != expected)
        std::abort();
    if (CommandLine::hasOfflineModeOption(0, argv.data()) || CommandLine::hasOfflineModeOption(1, nullptr))
        std::abort();

    const CommandLine::Reading reading = CommandLine::read(static_cast<int>(arguments.size()), argv.data());
    if (reading.m_offlineMode != expected)
        std::abort();
    const std::string& refusal = reading.m_refusal;
    switch (reading.m_request) {
    case CommandLine::Request::Refuse:
        if (refusal.empty() || refusal.back() != '\n' || !reading.m_ignored.empty())
            std::abort();
        break;
    case CommandLine::Request::Help:
        break;
    case CommandLine::Request::Run: {
        const CommandLine::OnlineRace& race = reading.m_online;
        if (!refusal.empty() || (race.isHost() && !race.m_join.empty()) || race.m_join.empty() != race.m_listen.empty())
            std::abort();
        for (const std::string* address : {&race.m_host, &race.m_join, &race.m_listen})
            if (!address->empty() && !CommandLine::isAddressWithPort(address->c_str()))
                std::abort();
        break;
    }
    }
    for (const std::string& argument : arguments)
        CommandLine::isAddressWithPort(argument.c_str());
    return 0;
}
