#pragma once

#include <cstdint>
#include <string>

// What the game reads from its command line: the offline-mode option, the automated online race's
// options, the shared track's options, "--help", and nothing else.
namespace CommandLine {

inline constexpr const char* kOfflineModeOption = "-velby_offline_mode";
inline constexpr const char* kOnlineHostOption = "-online_host";
inline constexpr const char* kOnlineJoinOption = "-online_join";
inline constexpr const char* kOnlineListenOption = "-online_listen";
inline constexpr const char* kShareUploadOption = "-share_upload";
inline constexpr const char* kShareFetchOption = "-share_fetch";
inline constexpr const char* kLANAddressOption = "-lan_address";
inline constexpr const char* kLANListenOption = "-lan_listen";

// The automated online race asked for: host a party session listening at m_host, or join the
// party of m_join listening at m_listen. Addresses are "a.b.c.d:port" (IPv4, port 1-65535).
struct OnlineRace {
    std::string m_host;
    std::string m_join;
    std::string m_listen;
    bool isAsked() const { return !m_host.empty() || !m_join.empty(); }
    bool isHost() const { return !m_host.empty(); }
};

// The shared track's run asked for: upload the sample track as a user track and ride it, or fetch
// the shared track of online id m_fetchId with its leaderboard and its first full replay.
struct SharedTrack {
    bool m_upload = false;
    uint64_t m_fetchId = 0;
    bool isAsked() const { return m_upload || m_fetchId != 0; }
};

// Where LAN play meets, in place of the configuration's: m_address is where the LAN search
// announces races and looks for them (a broadcast address, "127.255.255.255:27900" keeps it on
// this machine), m_listen where this game's LAN races listen. Empty: the configuration's.
struct LANAddresses {
    std::string m_address;
    std::string m_listen;
};

// An online id: 1 to 20 decimal digits, from 1 to 18446744073709551615; false for anything else.
bool readOnlineId(const char* text, uint64_t& id);

// Whether the text is an IPv4 address with a port: four decimal parts of 0-255 and a port of
// 1-65535, "127.0.0.2:27910".
bool isAddressWithPort(const char* text);

// Whether any argument, the program path included, is exactly the offline-mode option (whole
// text, letter case included). Null or empty argument lists answer false.
bool hasOfflineModeOption(int argc, const char* const* argv);

enum class Request {
    Run,    // start the game
    Help,   // print the usage text, exit 0
    Refuse, // an unknown "--" option or a wrong online option: one line on standard error, exit 2
};

struct Reading {
    Request m_request = Request::Run;
    bool m_offlineMode = false;
    // Refuse: the line that says why, ending in a line feed.
    std::string m_refusal;
    // Run: the arguments after the program path that the game does not use, each in single
    // quotes and separated by spaces ("'-Velby_offline_mode' 'x'"); empty when there are none.
    // Arguments with one dash stay ignored rather than refused, so that a near miss of the
    // offline-mode option (another letter case, a value after it) starts the game online.
    std::string m_ignored;
    // Run: the automated online race, when its options were given.
    OnlineRace m_online;
    // Run: the shared track's run, when one of its options was given.
    SharedTrack m_shared;
    // Run: the LAN addresses given.
    LANAddresses m_lan;
};

// "--help" or "-h" anywhere asks for the usage text; otherwise the first argument that starts
// with "--" is refused, as is an online option without its address, with an address that is not
// one, given twice, "-online_host" with "-online_join", or one of "-online_join" and
// "-online_listen" without the other; so are "-share_fetch" without an online id, a shared-track
// option given twice, both shared-track options, and a shared-track option with an online one;
// and a LAN address option without its address, with one that is not one, or given twice.
Reading read(int argc, const char* const* argv);

// The usage text: the options and the environment variables the game reads.
const char* usage();

} // namespace CommandLine
