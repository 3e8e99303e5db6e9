/*
 * Turns the program's arguments into a Reading: run, show help or refuse, together with the
 * addresses, the shared track and the list of ignored arguments. read looks for a help request
 * first, then takes the arguments from left to right, handing each known option to a helper that
 * checks its value and stores it. Combinations are checked last, once all options are known, so
 * their order on the command line does not matter. Each refusal is a finished message line, and
 * the first one found ends the reading.
 */
#include "Source/tCommandLine.h"

#include <cstdlib>
#include <cstring>

namespace CommandLine {

namespace {

// A decimal number of 1 to 5 digits at text, no larger than `most`; the characters read in `used`.
bool readDecimalPart(const char* text, unsigned long most, size_t& used)
{
    used = 0;
    unsigned long value = 0;
    // Stopping at five digits keeps the value at 99999 or less, so it cannot overflow. A sixth
    // digit is left unread, and the caller then finds it where a separator or the end should be.
    // Leading zeros are accepted: "010" is 10.
    while (text[used] >= '0' && text[used] <= '9' && used < 5) {
        value = value * 10 + static_cast<unsigned long>(text[used] - '0');
        ++used;
    }
    return used != 0 && value <= most;
}

std::string refuseOnline(const char* option, const std::string& why)
{
    return std::string("zorvan: ") + option + ": " + why + " (zorvan --help lists the options)\n";
}

// The online option at argv[i] with its address in argv[i + 1]; false with the refusal set.
bool readOnlineOption(int argc, const char* const* argv, int i, std::string& slot, std::string& refusal)
{
    const char* option = argv[i];
    // A filled slot means the option was seen before, as an accepted address is never empty.
    if (!slot.empty()) {
        refusal = refuseOnline(option, "given twice");
        return false;
    }
    if (i + 1 >= argc || argv[i + 1] == nullptr) {
        refusal = refuseOnline(option, "needs an address such as 127.0.0.2:27910");
        return false;
    }
    // This also catches a forgotten address: in "-online_host -online_join" the second option is
    // taken as the value and refused.
    if (!isAddressWithPort(argv[i + 1])) {
        refusal = refuseOnline(option, std::string("'") + argv[i + 1] + "' is not an address such as 127.0.0.2:27910");
        return false;
    }
    slot = argv[i + 1];
    return true;
}

// Which LAN address option the argument is, as the slot of `lan` it fills; null for none.
std::string* lanSlot(const char* arg, LANAddresses& lan)
{
    // The result points into the caller's structure, so one routine can check and store the
    // address for every option of this kind.
    if (std::strcmp(arg, kLANAddressOption) == 0)
        return &lan.m_address;
    if (std::strcmp(arg, kLANListenOption) == 0)
        return &lan.m_listen;
    return nullptr;
}

// Which online option the argument is, as the slot of `race` it fills; null for none.
std::string* onlineSlot(const char* arg, OnlineRace& race)
{
    if (std::strcmp(arg, kOnlineHostOption) == 0)
        return &race.m_host;
    if (std::strcmp(arg, kOnlineJoinOption) == 0)
        return &race.m_join;
    if (std::strcmp(arg, kOnlineListenOption) == 0)
        return &race.m_listen;
    return nullptr;
}

// The shared-track option at argv[i] (with its online id in argv[i + 1] for a fetch); the
// arguments it used in `used`, false with the refusal set.
bool readSharedOption(int argc, const char* const* argv, int i, SharedTrack& shared, int& used, std::string& refusal)
{
    const char* option = argv[i];
    if (shared.isAsked()) {
        // The comparison picks the message by asking whether the earlier request was of the same
        // kind. Fetch after fetch compares false with false and gives "given twice"; fetch after
        // upload compares true with false and gives the other text.
        refusal = refuseOnline(option, shared.m_upload == (std::strcmp(option, kShareUploadOption) == 0)
                                           ? "given twice"
                                           : "-share_upload and -share_fetch: give one or the other");
        return false;
    }
    used = 1;
    if (std::strcmp(option, kShareUploadOption) == 0) {
        shared.m_upload = true;
        return true;
    }
    if (i + 1 >= argc || argv[i + 1] == nullptr) {
        refusal = refuseOnline(option, "needs the online id of a shared track");
        return false;
    }
    if (!readOnlineId(argv[i + 1], shared.m_fetchId)) {
        refusal =
            refuseOnline(option, std::string("'") + argv[i + 1] + "' is not an online id (1 to 18446744073709551615)");
        return false;
    }
    // The option and its id make two arguments; an upload has no value and uses one.
    used = 2;
    return true;
}

// The options' combinations: empty when they fit together.
std::string checkOnlineRace(const OnlineRace& race, const SharedTrack& shared)
{
    if (shared.isAsked() && race.isAsked())
        return refuseOnline(shared.m_upload ? kShareUploadOption : kShareFetchOption,
                            "the shared track's run and the online race: give one or the other");
    // Hosting excludes both joining options, so a host that passes this test has the two slots
    // below empty and passes the next one as well.
    if (!race.m_host.empty() && (!race.m_join.empty() || !race.m_listen.empty()))
        return refuseOnline(kOnlineHostOption, "hosts; -online_join and -online_listen join: give one or the other");
    // The two tests differ exactly when one of the pair is given without the other. The message
    // then names the option that was given: with an empty join slot that is -online_listen.
    if (race.m_join.empty() != race.m_listen.empty())
        return refuseOnline(race.m_join.empty() ? kOnlineListenOption : kOnlineJoinOption,
                            "-online_join and -online_listen go together");
    return std::string();
}

} // namespace

bool readOnlineId(const char* text, uint64_t& id)
{
    // The id is cleared first, so the caller holds 0 after every failure; 0 itself is refused at
    // the end and can never be a valid result.
    id = 0;
    if (text == nullptr || text[0] == 0)
        return false;
    uint64_t value = 0;
    for (size_t i = 0; text[i] != 0; ++i) {
        // The limit of 20 characters is the length of the largest 64-bit number, and it counts
        // leading zeros too.
        if (text[i] < '0' || text[i] > '9' || i >= 20)
            return false;
        const auto digit = static_cast<uint64_t>(text[i] - '0');
        // Tests for overflow before multiplying. With value 1844674407370955161 the digit 5 passes
        // and gives 18446744073709551615; for the digit 6 the bound drops to 1844674407370955160
        // and the text is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    if (value == 0)
        return false;
    id = value;
    return true;
}

bool isAddressWithPort(const char* text)
{
    if (text == nullptr)
        return false;
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        size_t used = 0;
        if (!readDecimalPart(text + at, 255, used))
            return false;
        at += used;
        if (text[at] != (part < 3 ? '.' : ':'))
            return false;
        ++at;
    }
    size_t used = 0;
    if (!readDecimalPart(text + at, 65535, used) || text[at + used] != 0)
        return false;
    // The port is already known to be one to five digits with nothing after them, so this only has
    // to rule out port 0, in forms such as "00000" too.
    return std::strtoul(text + at, nullptr, 10) != 0;
}

bool hasOfflineModeOption(int argc, const char* const* argv)
{
    if (argv == nullptr)
        return false;
    // This scan ignores the meaning of neighbouring arguments and includes argv[0], while the
    // loops in read start at 1.
    for (int i = 0; i < argc; ++i)
        if (argv[i] != nullptr && std::strcmp(argv[i], kOfflineModeOption) == 0)
            return true;
    return false;
}

Reading read(int argc, const char* const* argv)
{
    Reading reading;
    // Set before any early return, so the flag is right in a help or refused reading as well.
    reading.m_offlineMode = hasOfflineModeOption(argc, argv);
    if (argv == nullptr)
        return reading;
    // Help gets its own pass so that it wins over any mistake, wherever it stands: "--bogus
    // --help" shows the help instead of a refusal.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg != nullptr && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)) {
            reading.m_request = Request::Help;
            return reading;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg == nullptr || std::strcmp(arg, kOfflineModeOption) == 0)
            continue;
        std::string* slot = onlineSlot(arg, reading.m_online);
        if (slot == nullptr)
            slot = lanSlot(arg, reading.m_lan);
        if (slot != nullptr) {
            if (!readOnlineOption(argc, argv, i, *slot, reading.m_refusal)) {
                reading.m_request = Request::Refuse;
                // A refused reading carries no ignored arguments, though options accepted before
                // the mistake stay filled in.
                reading.m_ignored.clear();
                return reading;
            }
            // Steps over the address, which would otherwise be read as an argument of its own and
            // land in the ignored list.
            ++i;
            continue;
        }
        if (std::strcmp(arg, kShareUploadOption) == 0 || std::strcmp(arg, kShareFetchOption) == 0) {
            int used = 0;
            if (!readSharedOption(argc, argv, i, reading.m_shared, used, reading.m_refusal)) {
                reading.m_request = Request::Refuse;
                reading.m_ignored.clear();
                return reading;
            }
            // The loop adds one itself, so an upload moves on by 1 in total and a fetch by 2.
            i += used - 1;
            continue;
        }
        if (std::strncmp(arg, "--", 2) == 0) {
            reading.m_request = Request::Refuse;
            reading.m_refusal = std::string("zorvan: unknown option '") + arg + "' (zorvan --help lists the options)\n";
            reading.m_ignored.clear();
            return reading;
        }
        if (!reading.m_ignored.empty())
            reading.m_ignored += ' ';
        reading.m_ignored += std::string("'") + arg + "'";
    }
    // An empty text means that the options fit together. The LAN addresses are not part of this
    // check and may be combined with any other option.
    reading.m_refusal = checkOnlineRace(reading.m_online, reading.m_shared);
    if (!reading.m_refusal.empty()) {
        reading.m_request = Request::Refuse;
        reading.m_ignored.clear();
    }
    return reading;
}

// The text is a constant that lives as long as the program, so the caller must not free it. Option
// names are written out here instead of being built from the option constants, so a renamed option
// has to be changed in both places.
const char* usage()
{
    return "Usage: zorvan [--help] [-velby_offline_mode]\n"
           "Runs the game. It runs from the folder game/ of the source tree and reads its data from\n"
           "../build/data/; ./run.sh builds that data and starts the game there.\n"
           "\n"
           "Options:\n"
           "  --help, -h            print this text and exit\n"
           "  -velby_offline_mode   start the platform client in offline mode\n"
           "  -online_host ADDRESS  race the sample track online, hosting the party at ADDRESS\n"
           "                        (a.b.c.d:port; 127/8 addresses other than 127.0.0.1 on one machine)\n"
           "  -online_join HOST -online_listen ADDRESS\n"
           "                        race it in the party hosted at HOST, listening at ADDRESS\n"
           "                        Either prints \"Online result: track <id>, <n> players\" and a line per\n"
           "                        member (time, faults, rank, points, total), status 0; or\n"
           "                        \"Online result: none (<reason>)\", status 1. Needs no display.\n"
           "  -lan_address ADDRESS  LAN play announces races and looks for them at ADDRESS, a broadcast\n"
           "                        address with its port (127.255.255.255:27900 keeps it on this machine)\n"
           "  -lan_listen ADDRESS   this game's LAN races listen at ADDRESS (on one machine a 127/8\n"
           "                        address other than 127.0.0.1, one per game)\n"
           "Other arguments starting with \"--\" are refused; any other argument is ignored (and logged).\n"
           "\n"
           "Standard output shows the race results; the log goes to its file, whose path is printed at\n"
           "start; warnings and errors also go to standard error.\n"
           "\n"
           "Environment:\n"
           "  ZORVAN_DOCUMENTS=folder      the documents folder for settings, saves, logs and screenshots\n"
           "                               (else XDG_DOCUMENTS_DIR, else HOME/Documents); when it cannot\n"
           "                               be written the game says so and runs with saving off\n"
           "  ZORVAN_MAX_FRAMES=n          stop by itself after n frames (60 a second), status 0\n"
           "  ZORVAN_MENU_ROBOT=1|lan|0    1: a robot plays the menus and prints the race result;\n"
           "                               lan: it races on the local network through the LAN lobby\n"
           "                               and prints the result table; 0: never; unset: only\n"
           "                               without an X display\n"
           "  ZORVAN_LOG_STDOUT=1          every log line on standard output too\n"
           "  DISPLAY                      the X display; without one the game runs without a window\n"
           "  ZORVAN_HEADLESS_SIZE=WxH     the screen size assumed without a display (1280x720)\n"
           "  ZORVAN_FRAME_DUMP=folder     write every 60th shown frame there as frame_NNNNNN.png\n"
           "  ZORVAN_FRAME_DUMP_EVERY=n    every n-th shown frame instead\n"
           "  ZORVAN_GFX=gl|record         the graphics device; record draws nothing\n"
           "  ZORVAN_GFX_FAIL=hardware,warp,reference   make those graphics drivers fail (for tests)\n"
           "  ZORVAN_GFX_VIDEO_MEMORY_MIB=n             the video memory the device reports\n"
           "  ZORVAN_GFX_CHECK=1           check every graphics call for errors\n";
}

} // namespace CommandLine
