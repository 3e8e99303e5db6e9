// The multiplayer menus' lobby, heat, result and party values built from a session copy, against
// what an independent python reading of the rules expects of the same fixture; the rules one by
// one; and the track list the menus send back.
#include "Source/UserInterface/tFlashCallbacksQueue.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/multiplayer/tMPMenuData.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/online/kzSessionSettings.h"
#include "tests/Source/content/UserTrackFixture.h"
#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/support/PythonOracle.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One session at a heat's end: a built-in track, a supercross track of type 1 being ridden, a user
// track and a built-in id that no track information describes; four members (one not in the race)
// and their standings; a party of two; two invites. "-" is the empty text.
const char* const kMPMenuFixture =
    R"(session has=1 inited=1 loaded=1 pending=1 type=2 mode=1 bailout=1 numTracks=4 trackCounter=1 heatCounter=1 playerCount=4 partyHost=1 partyOthers=1 globalJoined=1
builtin id=12 mode=0 difficulty=2
builtin id=20 mode=2 difficulty=3
builtin id=30 mode=1 difficulty=1
builtin id=1500 mode=2 difficulty=1
builtin id=40 mode=3 difficulty=0
track id=12 type=0 name=- desc=- difficulty=1 rounds=2 flags=0
track id=65556 type=1 name=Dunes desc=- difficulty=2 rounds=3 flags=0
track id=4001 type=2 name=MyTrack desc=Jumps difficulty=3 rounds=1 flags=2
track id=999 type=0 name=Gone desc=- difficulty=0 rounds=1 flags=0
player slot=0 id=2 account=18446744073709551615 controller=0 name=Ann icon=2 nemesis=0 xp=59.5 gain=0.5 rank=7 connection=4 state=5 flags=1 roundStatus=4 pendingStatus=5
player slot=1 id=0 account=42 controller=1 name=Bob icon=0 nemesis=1 xp=-0.5 gain=0 rank=3 connection=5 state=5 flags=2 roundStatus=3 pendingStatus=2
player slot=2 id=1 account=0 controller=2 name=Cy icon=0 nemesis=0 xp=0.25 gain=0.5 rank=1 connection=0 state=5 flags=10 roundStatus=5 pendingStatus=4
player slot=3 id=3 account=7 controller=3 name=Dee icon=1 nemesis=0 xp=3 gain=0 rank=0 connection=2 state=3 flags=2 roundStatus=0 pendingStatus=0
standing fields=0 slot=0 standing=1 order=1 rank=1 time=62345 heat=10 total=20 faults=0 flags=17
standing fields=0 slot=1 standing=2 order=2 rank=2 time=69545 heat=8 total=15 faults=1 flags=1
standing fields=0 slot=2 standing=3 order=3 rank=3 time=61000 heat=2 total=4 faults=2 flags=3
standing fields=0 slot=3 standing=4 order=4 rank=4 time=0 heat=0 total=0 faults=1 flags=0
standing fields=1 slot=1 standing=1 order=1 rank=1 time=0 heat=0 total=30 faults=0 flags=0
standing fields=1 slot=0 standing=2 order=2 rank=2 time=0 heat=0 total=20 faults=0 flags=0
standing fields=2 slot=2 standing=1 order=1 rank=1 time=0 heat=0 total=0 faults=0 flags=1
party name=Ann flags=0 state=5
party name=Zed flags=10 state=1
invite value=7
invite value=16777215
)";

using MPFixtureFields = std::map<std::string, std::string>;

// Splits the fixture into pairs of a kind word and its key=value fields, kept in file order
// because tracks, players and standings are later appended in that order. Words are cut at
// whitespace, so a value cannot hold a space, and a key repeated on a line keeps its last value.
std::vector<std::pair<std::string, MPFixtureFields>> mpFixtureLines(const std::string& text)
{
    std::vector<std::pair<std::string, MPFixtureFields>> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        std::string word;
        // A blank line yields no kind word and is skipped, as the python reader does too.
        if (!(words >> kind))
            continue;
        MPFixtureFields fields;
        while (words >> word) {
            const size_t equals = word.find('=');
            const std::string value = word.substr(equals + 1);
            // The dash stands for empty text when it is the whole value: desc=- becomes "", while
            // xp=-0.5 keeps its sign.
            fields[word.substr(0, equals)] = value == "-" ? "" : value;
        }
        lines.emplace_back(kind, fields);
    }
    return lines;
}

// Parses through 64 bits and then narrows to 32, so a value such as 4294967295 does not throw. A
// missing key throws from at(), which makes a mistyped fixture line fail loudly instead of reading
// as zero. Fractions and full 64-bit numbers must be parsed apart, as the player branch below
// does.
int32_t mpInt(const MPFixtureFields& fields, const char* key)
{
    return static_cast<int32_t>(std::stoll(fields.at(key)));
}

// Reads one standing line without its "fields" key, which the caller uses to choose the lists the
// entry goes into. Faults stay signed because reductions subtract them and go below zero.
MPMenuStanding mpStandingOf(const MPFixtureFields& f)
{
    MPMenuStanding s;
    s.m_slot = static_cast<uint32_t>(mpInt(f, "slot"));
    s.m_standing = static_cast<uint32_t>(mpInt(f, "standing"));
    s.m_order = static_cast<uint32_t>(mpInt(f, "order"));
    s.m_rank = static_cast<uint32_t>(mpInt(f, "rank"));
    s.m_timeMs = static_cast<uint32_t>(mpInt(f, "time"));
    s.m_heatPoints = static_cast<uint32_t>(mpInt(f, "heat"));
    s.m_totalPoints = static_cast<uint32_t>(mpInt(f, "total"));
    s.m_faults = mpInt(f, "faults");
    s.m_flags = static_cast<uint32_t>(mpInt(f, "flags"));
    return s;
}

// Builds the snapshot directly from the fixture, with no session object behind it. The "builtin"
// lines match no branch here; they describe the game's own tracks and reach the code under test
// through the tracks.xml that SetUp writes.
MPMenuSnapshot mpSnapshotOf(const std::string& text)
{
    MPMenuSnapshot snapshot;
    for (const auto& [kind, f] : mpFixtureLines(text)) {
        if (kind == "session") {
            snapshot.m_hasSession = mpInt(f, "has") != 0;
            snapshot.m_liveAndInited = mpInt(f, "inited") != 0;
            snapshot.m_gameLoaded = mpInt(f, "loaded") != 0;
            snapshot.m_hasPendingTransition = mpInt(f, "pending") != 0;
            snapshot.m_sessionType = mpInt(f, "type");
            snapshot.m_mode = mpInt(f, "mode");
            snapshot.m_bailoutAllowed = mpInt(f, "bailout");
            snapshot.m_numTracks = mpInt(f, "numTracks");
            snapshot.m_trackCounter = mpInt(f, "trackCounter");
            snapshot.m_heatCounter = mpInt(f, "heatCounter");
            snapshot.m_playerCount = mpInt(f, "playerCount");
            snapshot.m_partyHost = mpInt(f, "partyHost") != 0;
            snapshot.m_partyHasOthers = mpInt(f, "partyOthers") != 0;
            snapshot.m_globalJoined = mpInt(f, "globalJoined") != 0;
        } else if (kind == "track") {
            MPMenuTrack track;
            track.m_id = static_cast<uint32_t>(mpInt(f, "id"));
            track.m_type = static_cast<uint8_t>(mpInt(f, "type"));
            track.m_name = f.at("name");
            track.m_description = f.at("desc");
            track.m_difficulty = static_cast<uint8_t>(mpInt(f, "difficulty"));
            track.m_numRounds = static_cast<uint8_t>(mpInt(f, "rounds"));
            track.m_flags = static_cast<uint32_t>(mpInt(f, "flags"));
            snapshot.m_tracks.push_back(track);
        } else if (kind == "player") {
            MPMenuPlayer p;
            // The slot becomes the identifier and the id becomes the member id. The fixture gives
            // Ann slot 0 and id 2, Bob slot 1 and id 0, so a view that mixes up the two numbers
            // shows a different result.
            p.m_identifier = mpInt(f, "slot");
            p.m_memberId = mpInt(f, "id");
            // The account needs an unsigned 64-bit parse: Ann's 18446744073709551615 is the
            // largest such value and would make the signed parse in mpInt throw.
            p.m_accountId = std::stoull(f.at("account"));
            p.m_controller = mpInt(f, "controller");
            p.m_name = f.at("name");
            p.m_profileIcon = mpInt(f, "icon");
            p.m_nemesis = mpInt(f, "nemesis") != 0;
            p.m_experience = std::stof(f.at("xp"));
            p.m_experienceGain = std::stof(f.at("gain"));
            p.m_rank = mpInt(f, "rank");
            p.m_connection = mpInt(f, "connection");
            p.m_memberState = mpInt(f, "state");
            p.m_flags = static_cast<uint32_t>(mpInt(f, "flags"));
            p.m_roundStartStatus = mpInt(f, "roundStatus");
            p.m_pendingStatus = mpInt(f, "pendingStatus");
            snapshot.m_players.push_back(p);
        } else if (kind == "standing") {
            // The value is read as a string of digits, one list index per character, so fields=01
            // would put the same entry into lists 0 and 1. Each digit must be a valid index of
            // m_standings, since nothing checks it here.
            for (const char field : f.at("fields"))
                snapshot.m_standings[field - '0'].push_back(mpStandingOf(f));
        } else if (kind == "party") {
            MPMenuPartyMember member;
            member.m_name = f.at("name");
            member.m_flags = static_cast<uint32_t>(mpInt(f, "flags"));
            member.m_state = mpInt(f, "state");
            snapshot.m_party.push_back(member);
        } else if (kind == "invite") {
            snapshot.m_invites.push_back(static_cast<uint32_t>(std::stoull(f.at("value"))));
        }
    }
    // Joins players to their standings after the whole text is read, because the player lines
    // stand before the standing lines. The match is slot against identifier in the full results
    // list; a player without an entry keeps m_hasStanding as it was, and with two entries for one
    // slot the later one would win.
    for (MPMenuPlayer& player : snapshot.m_players)
        for (const MPMenuStanding& entry : snapshot.m_standings[MPResultsFull])
            if (static_cast<int32_t>(entry.m_slot) == player.m_identifier) {
                player.m_hasStanding = true;
                player.m_standing = entry;
            }
    return snapshot;
}

// Declared ahead because the two dump functions call each other: mpDump hands plain objects to
// mpDumpMembers, which calls mpDump again for each member's value.
std::string mpDumpMembers(gameswf::as_object& object, const char* open, const char* close);

// As the contract trace writes values, with an array's named members after its elements.
std::string mpDump(const gameswf::as_value& value)
{
    gameswf::as_object* object = value.to_object();
    // Three shapes leave here: a value that is no object goes to the contract trace's own text
    // form, a plain object is written in braces, and arrays go on to the code below.
    if (object == nullptr || !object->is_array())
        return object == nullptr ? zvtest::menuValueText(value) : mpDumpMembers(*object, "{", "}");
    // An array gives its elements, then " | " and its named members if it has some. The game
    // settings end in "| curr_track: 2, num_tracks: 4]", and a player status, which has named
    // members but no elements, starts with "[ | name: ". The python dump writes the same text for
    // its Arr class.
    std::string out = "[";
    const auto* array = static_cast<gameswf::as_array*>(object);
    for (int i = 0; i < array->size(); ++i)
        out += (i == 0 ? "" : ", ") + mpDump(array->at(i));
    std::string named;
    // Members marked as not enumerable are left out, so the text holds what a script walking over
    // the array would meet, not its built-in members.
    for (int i = 0; i < object->member_count(); ++i)
        if ((object->member_flags(i) & gameswf::DONT_ENUM) == 0)
            named += (named.empty() ? "" : ", ") + object->member_name(i) + ": " + mpDump(object->member_value(i));
    return out + (named.empty() ? "" : " | " + named) + "]";
}

// Writes the members in the object's own index order. The python side prints its dictionaries in
// insertion order, so comparing the two texts checks the order of the members as well as their
// values.
std::string mpDumpMembers(gameswf::as_object& object, const char* open, const char* close)
{
    std::string out = open;
    bool first = true;
    for (int i = 0; i < object.member_count(); ++i) {
        if ((object.member_flags(i) & gameswf::DONT_ENUM) != 0)
            continue;
        out += (first ? "" : ", ") + object.member_name(i) + ": " + mpDump(object.member_value(i));
        first = false;
    }
    return out + close;
}

// The python reading of the same rules: one line "<view> <value>" per built value.
const char* const kMPMenuOracle = R"PY(
import struct, sys
FIXTURE = sys.argv[1] if len(sys.argv) > 1 else open(__file__ + '.fixture').read()

def f32(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]

def num(v):
    v = f32(v)
    if v == 0:
        return '0'
    if v == int(v) and abs(v) < 1e21:
        return str(int(v))
    return repr(v)

def text(s):
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'

def dump(v):
    if isinstance(v, bool):
        return 'true' if v else 'false'
    if isinstance(v, (int, float)):
        return num(v)
    if isinstance(v, str):
        return text(v)
    if isinstance(v, Arr):
        out = '[' + ', '.join(dump(e) for e in v.items)
        if v.named:
            out += ' | ' + ', '.join(k + ': ' + dump(x) for k, x in v.named.items())
        return out + ']'
    return '{' + ', '.join(k + ': ' + dump(x) for k, x in v.items()) + '}'

class Arr:
    def __init__(self, items=None, named=None):
        self.items = items or []
        self.named = named or {}

session, builtins, tracks, players, standings, party, invites = {}, {}, [], [], {0: [], 1: [], 2: []}, [], []
for line in FIXTURE.splitlines():
    words = line.split()
    if not words:
        continue
    kind, fields = words[0], {}
    for w in words[1:]:
        k, v = w.split('=', 1)
        fields[k] = '' if v == '-' else v
    if kind == 'session': session = fields
    elif kind == 'builtin': builtins[int(fields['id'])] = fields
    elif kind == 'track': tracks.append(fields)
    elif kind == 'player': players.append(fields)
    elif kind == 'standing':
        for c in fields['fields']:
            standings[int(c)].append(fields)
    elif kind == 'party': party.append(fields)
    elif kind == 'invite': invites.append(int(fields['value']))

I = lambda d, k: int(d[k])
loaded = I(session, 'loaded') == 1
counter = I(session, 'trackCounter')
current = tracks[counter] if 0 <= counter < len(tracks) else None

def entry_of(p):
    for s in standings[0]:
        if s['slot'] == p['slot']:
            return s
    return None

def xp(v):
    return min(max(f32(float(v) + 1), 1.0), 60.0)

def reduction(e, track_type):
    if track_type not in (0, 1, 2):
        return 0
    k = {0: 4, 1: 3, 2: 2}[track_type]
    faults = I(e, 'faults') if track_type == 2 else 0
    flags, standing = I(e, 'flags'), I(e, 'standing')
    if not flags & 1:
        return -faults
    if flags & 0xA:
        return 1 - faults - standing
    leader = standings[0][0]
    s = (I(e, 'time') - I(leader, 'time') + 999) // 1000
    r = -(s // k)
    cap = {1: 0, 2: -1, 3: -2, 4: -3}.get(standing, 0)
    return max(min(r, cap), -9) - faults

def player_object(p):
    e = entry_of(p)
    figures = loaded and current is not None and e is not None
    flags, state = I(p, 'flags'), I(p, 'state')
    if state < 5:
        st = 3
    elif loaded and e is not None:
        ef = I(e, 'flags')
        st = 2 if ef & 0xA else (1 if ef & 1 else 0)
    else:
        st = 0
    return {
        'uid': p['account'], 'id': I(p, 'id'), 'identifier': I(p, 'slot'), 'controller': I(p, 'controller'),
        'name': p['name'], 'profileIcon': I(p, 'icon'), 'nemesis': I(p, 'nemesis') == 1, 'xp': xp(p['xp']),
        'rank': I(p, 'rank'), 'connection': I(p, 'connection'),
        'faults': I(e, 'faults') if figures else 0,
        'pointReduction': reduction(e, I(current, 'type')) if figures else 0,
        'state': st, 'status': I(p, 'roundStatus') > 3,
        'party': bool(flags & 8) and I(session, 'partyOthers') == 1 and I(session, 'globalJoined') == 1,
        'ispartyhost': I(session, 'partyHost') == 1, 'islocal': not flags & 2, 'ishost': bool(flags & 1)}

def by_slot(slot):
    for p in players:
        if p['slot'] == slot:
            return p
    return None

def time_text(e):
    if I(e, 'flags') & 2:
        return 'DNF'
    t = I(e, 'time')
    return '%02d:%02d.%03d' % (t // 60000, (t // 1000) % 60, t % 1000)

def results(field):
    out = []
    for e in standings[field]:
        p = by_slot(e['slot'])
        if p is None or I(p, 'state') < 1:
            continue
        o = player_object(p)
        flags, standing = I(e, 'flags'), I(e, 'standing')
        if not flags & 1: base = 0
        elif flags & 0xA: base = I(session, 'playerCount') - standing + 1
        else: base = 11 - standing
        newxp = xp(p['xp'])
        oldxp = f32(newxp - f32(float(p['gain'])))
        o.update({'order': I(e, 'order'), 'standing': standing, 'rank': I(e, 'rank'), 'pb': bool(flags & 16),
                  'score_base': base, 'score_neg': I(e, 'heat') - base, 'score_curr': I(e, 'heat'),
                  'score_total': I(e, 'total'), 'islocal': 0 if I(p, 'flags') & 2 else 1, 'oldxp': oldxp,
                  'newxp': newxp, 'xpnotification': 'MP_ZORVAN_UNLOCKED' if oldxp < 1 and newxp >= 1 else '',
                  'time': time_text(e)})
        out.append(o)
    return Arr(out)

def result_object(field):
    return {'heat_curr': I(session, 'heatCounter'), 'heat_total': I(current, 'rounds'), 'results': results(field)}

def game_settings():
    out = []
    for t in tracks:
        if I(t, 'flags') & 2:
            out.append({'id': I(t, 'id'), 'isuser': True, 'name': t['name'], 'type': I(t, 'type'),
                        'heats': I(t, 'rounds'), 'desc': t['desc'], 'difficulty': I(t, 'difficulty'),
                        'bailoutAllowed': I(session, 'bailout')})
            continue
        b = builtins.get(I(t, 'id') & 0xFFFF)
        if b is None:
            continue
        # The main bindings' built-in track object (its isuser is the number 0).
        out.append({'id': I(b, 'id'), 'name': 'TRACK_NAME_XLAST_%02d' % I(b, 'id'),
                    'desc': 'TRACK_DESCRIPTION_%02d' % I(b, 'id'), 'type': I(b, 'mode'),
                    'difficulty': I(b, 'difficulty'), 'isuser': 0, 'allowedBikes': Arr(), 'heats': I(t, 'rounds'),
                    'bailoutAllowed': I(session, 'bailout')})
    return Arr(out, {'curr_track': counter + 1, 'num_tracks': I(session, 'numTracks')})

heat = {'players': Arr([player_object(p) for p in players if I(p, 'state') > 1]),
        'track_name': current['name'], 'track_id': I(current, 'id')}
b = builtins.get(I(current, 'id') & 0xFFFF)
if b is not None:
    heat['track_type'] = I(b, 'mode')
    heat['track_difficulty'] = I(b, 'difficulty')
heat.update({'heat_curr': I(session, 'heatCounter') + 1, 'heat_total': I(current, 'rounds'),
             'num_tracks': I(session, 'numTracks'), 'curr_track': counter + 1})

active = sorted([p for p in players if I(p, 'state') >= 4], key=lambda p: I(p, 'id'))
print('activePlayers ' + dump(Arr([player_object(p) for p in active])))
print('heatInfo ' + dump(heat))
print('gameSettings ' + dump(game_settings()))
for field in (0, 1, 2):
    print('results%d ' % field + dump(result_object(field)))
print('moveToResults ' + dump({'heat_results': result_object(0), 'total_results': result_object(1),
                               'curr_track': counter + 1, 'total_tracks': I(session, 'numTracks')}))
print('ingameOrder ' + dump(Arr([player_object(by_slot(e['slot'])) for e in standings[0]])))
print('partyMembers ' + dump(Arr([{'name': m['name'], 'istalking': bool(I(m, 'flags') & 2),
                                   'insession': I(m, 'state') == 5} for m in party])))
print('gameInvites ' + dump(Arr([{'id': i, 'name': v} for i, v in enumerate(invites)])))
print('playerStatuses ' + dump(Arr([Arr([], {'name': p['name'], 'status': I(p, 'pendingStatus') > 3})
                                    for p in players if I(p, 'state') > 1])))
)PY";

// Runs the python rules on the given fixture and returns one string per printed line.
std::vector<std::string> mpOracleLines(const std::string& fixture)
{
    std::string program = kMPMenuOracle;
    // Setting sys.argv ahead of the program makes its first lines take the fixture from there
    // instead of opening a file. The text goes into a raw triple-quoted literal, so it must not
    // contain three single quotes in a row or end in a backslash.
    program = "import sys\nsys.argv = ['oracle', r'''" + fixture + "''']\n" + program;
    std::vector<std::string> lines;
    std::istringstream in(zvtest::runPython(program));
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Gives the tests a game whose track information holds exactly the fixture's built-in tracks, so
// the C++ views and the python rules look ids up in the same table.
class MPMenuDataTest : public zvtest::ContractMovie {
protected:
    void SetUp() override
    {
        // The base comes first because the scratch folder and the game used below are its members.
        zvtest::ContractMovie::SetUp();
        std::string tracks = "<Tracks>\n";
        for (const auto& [kind, f] : mpFixtureLines(kMPMenuFixture)) {
            if (kind != "builtin")
                continue;
            // The position in this table is the mode number of the fixture and of the python
            // rules: mode=2 is written as "supercross" and has to come back as type 2. A fixture
            // mode must stay within 0 to 3, the bounds of the table.
            static const char* const kModes[] = {"zorvan", "motocross", "supercross", "skillgame"};
            // Difficulty is written one higher than the fixture's number, because the file counts
            // from one and the views from zero: track 20 has difficulty=3, is written as "4", and
            // the tests expect 3 again.
            tracks += "<Track id=\"" + f.at("id") + "\" mode=\"" + kModes[mpInt(f, "mode")] + "\" difficulty=\"" +
                      std::to_string(mpInt(f, "difficulty") + 1) + "\"/>\n";
        }
        // The game's file manager reads from the scratch folder.
        m_scratch.write("tracks.xml", tracks + "</Tracks>\n");
        // A failed assertion in SetUp keeps the test body from running, so a track pack that does
        // not load is reported here and not as a row of wrong views.
        ASSERT_TRUE(m_game->m_pTrackInfoManager->addTrackPack(0, kz::String("tracks.xml")));
    }
    void TearDown() override
    {
        // The published snapshot outlives a single test, and capturing without a session takes
        // over the party of the last copy. Publishing an empty one keeps this test's data out of
        // the next.
        publishMPMenuSnapshot(MPMenuSnapshot());
        zvtest::ContractMovie::TearDown();
    }
};

// Builds each view from the same snapshot, turns it into text and compares it with the python line
// at the same index. The order of the push_back calls must therefore match the order of the print
// calls in the oracle; a new view has to be added at the same place on both sides.
TEST_F(MPMenuDataTest, EveryViewOfASessionCopyIsWhatTheRulesGive)
{
    const MPMenuSnapshot snapshot = mpSnapshotOf(kMPMenuFixture);
    // Held to the end of the test, so building the menu values and walking through them for the
    // dump both happen under it.
    MenuHeapLock heap;
    std::vector<std::string> built;
    // Members in state 4 or higher, sorted by member id: Bob (0), Cy (1), Ann (2). Dee is in state
    // 3 and is left out.
    built.push_back("activePlayers " + mpDump(gameswf::as_value(mpmenu::buildActivePlayers(snapshot))));
    // trackCounter=1 makes Dunes the current track. Its id 65556 is looked up by the low 16 bits,
    // 65556 - 65536 = 20, so type 2 and difficulty 3 come from built-in track 20. The counters are
    // shown from one, giving heat 2 of 3 and track 2 of 4, and Dee is listed here because state 3
    // is above 1.
    built.push_back("heatInfo " + mpDump(gameswf::as_value(mpmenu::buildHeatInfo(snapshot))));
    // Flag bit 2 marks MyTrack as a user track, so its name, type and description come from the
    // session's own copy; for built-in tracks the texts are keys made from the id.
    built.push_back("gameSettings " + mpDump(gameswf::as_value(mpmenu::buildGameSettings(snapshot, true))));
    // The three standings lists go through the same builder. In list 0 Bob is second, so his base
    // is 11 - 2 = 9, and with 8 heat points his negative score is -1. Cy has flags 3, so his base
    // is 4 - 3 + 1 = 2. Cy also covers the unlock notice: his level is now 0.25 + 1 = 1.25 and was
    // 0.75 before the gain of 0.5, so it crosses 1.
    for (int32_t field = 0; field < 3; ++field)
        built.push_back("results" + std::to_string(field) + " " +
                        mpDump(gameswf::as_value(mpmenu::buildResultObject(snapshot, field, false))));
    // Combines list 0 as the heat's results with list 1 as the totals, where Bob leads Ann by 30
    // to 20 although she won the heat.
    built.push_back("moveToResults " + mpDump(gameswf::as_value(mpmenu::buildMoveToResults(snapshot))));
    built.push_back("ingameOrder " + mpDump(gameswf::as_value(mpmenu::buildIngameOrder(snapshot))));
    // Zed's flags=10 contain bit 2, so he is shown as talking; state=1 is not 5, so he is not in
    // the session. Ann is the reverse in both.
    built.push_back("partyMembers " + mpDump(gameswf::as_value(mpmenu::buildPartyMembers(snapshot))));
    built.push_back("gameInvites " + mpDump(gameswf::as_value(mpmenu::buildGameInvites(snapshot))));
    // Ready means a pending status above 3, while the player objects test the round status by the
    // same limit. Bob has 2 here and 3 there, so both read false, and Cy has 4 and 5, so both read
    // true.
    built.push_back("playerStatuses " + mpDump(gameswf::as_value(mpmenu::buildPlayerStatuses(snapshot))));
    const std::vector<std::string> expected = mpOracleLines(kMPMenuFixture);
    // Has to be fatal: the loop below indexes both lists, and a python run that stops early
    // returns fewer lines.
    ASSERT_EQ(built.size(), expected.size());
    for (size_t i = 0; i < built.size(); ++i)
        EXPECT_EQ(built[i], expected[i]);
    // The unknown built-in track 999 is dropped: three of the four tracks reach the menus.
    EXPECT_NE(built[2].find("TRACK_NAME_XLAST_12"), std::string::npos);
    EXPECT_EQ(built[2].find("999"), std::string::npos);
    EXPECT_TRUE(logged("Populated game settings ["));
    // Ann's line ties the values together: flags 17 is 16 + 1, so pb is 1, and 62345 ms is one
    // minute, two seconds and 345 ms.
    EXPECT_TRUE(logged("Adding entry order=1; standing=1; name=Ann; points=10; total=20; pb=1; rank=1; 01:02.345"));
}

// Views that return an object give an empty object and list views give an empty list, so the menus
// receive the expected shape even without a session.
TEST_F(MPMenuDataTest, WithoutASessionTheViewsAreEmptyAndTheLobbyShowsTheLocalUser)
{
    MPMenuSnapshot snapshot;
    MenuHeapLock heap;
    EXPECT_EQ(mpDump(gameswf::as_value(mpmenu::buildHeatInfo(snapshot))), "{}");
    EXPECT_EQ(mpDump(gameswf::as_value(mpmenu::buildGameSettings(snapshot, true))), "[]");
    EXPECT_TRUE(logged("Game settings queried when session not initialized"));
    EXPECT_EQ(mpDump(gameswf::as_value(mpmenu::buildActivePlayers(snapshot))), "[]");
    EXPECT_EQ(mpDump(gameswf::as_value(mpmenu::buildMoveToResults(snapshot))), "{}");
    EXPECT_EQ(mpDump(gameswf::as_value(mpmenu::buildPlayerStatuses(snapshot))), "[]");
    // With a local user known, the lobby view falls back to a single short entry. The experience
    // follows the usual rule, 4.5 + 1 = 5.5, and party is the number 0 and not false, a difference
    // the dump keeps.
    snapshot.m_hasLocalUser = true;
    snapshot.m_localUserName = "Rider";
    snapshot.m_localUserExperience = 4.5f;
    EXPECT_EQ(mpDump(gameswf::as_value(mpmenu::buildActivePlayers(snapshot))),
              "[{id: 0, connection: 5, party: 0, name: \"Rider\", xp: 5.5}]");
}

// Checks the three scoring functions on single entries, with no snapshot, game or python involved,
// so a failure here points at one rule.
TEST(MPMenuRules, PointReductionsScoresAndTimes)
{
    // Inputs first, then what the three functions must return. The time gap is rounded up to whole
    // seconds and divided by 4, 3 or 2 for types 0, 1 and 2. In the fourth row 140 s / 2 gives
    // -70, held at -9, and three faults make -12. A finisher loses at least standing - 1, so
    // second place loses 1 however close.
    struct Case {
        uint32_t flags;
        uint32_t standing;
        uint32_t timeMs;
        int32_t faults;
        int32_t trackType;
        int32_t reduction;
        int32_t scoreBase;
        const char* time;
    };
    // Leader at 60000 ms; four players in the session.
    const Case cases[] = {
        {0x1, 1, 60000, 0, 1, 0, 10, "01:00.000"},   // the winner: no reduction
        {0x1, 2, 67200, 0, 1, -2, 9, "01:07.200"},   // 7.2 s behind on type 1: s 8, r -2, cap -1
        {0x1, 2, 61000, 0, 0, -1, 9, "01:01.000"},   // 1 s behind on type 0: r 0, cap -1
        {0x1, 3, 200000, 3, 2, -12, 8, "03:20.000"}, // far behind: -9, then the faults counted
        {0x1, 4, 200000, 3, 1, -9, 7, "03:20.000"},  // type 1 does not count faults
        {0x3, 3, 0, 2, 2, -4, 2, "DNF"},             // finished but did not finish: 1 - 2 - 3
        {0x2, 3, 0, 2, 2, -2, 0, "DNF"},             // did not finish, not posted
        {0x0, 4, 0, 5, 2, -5, 0, "00:00.000"},       // still riding
        {0x9, 2, 70000, 0, 0, -1, 3, "01:10.000"},   // out of the race: 1 - 0 - 2
        {0x1, 2, 70000, 0, 7, 0, 9, "01:10.000"},    // an unknown track type reduces nothing
    };
    // The leader's time is what the reductions measure against; the other fields can stay at their
    // defaults.
    MPMenuStanding leader;
    leader.m_timeMs = 60000;
    for (const Case& c : cases) {
        MPMenuStanding entry;
        entry.m_flags = c.flags;
        entry.m_standing = c.standing;
        entry.m_timeMs = c.timeMs;
        entry.m_faults = c.faults;
        // The time text labels a failing row, but it is not unique: two rows read DNF and two read
        // 01:10.000, so compare the expected numbers as well.
        SCOPED_TRACE(c.time);
        EXPECT_EQ(mpPointReduction(entry, leader, c.trackType), c.reduction);
        // The player count of 4 matters for entries that posted a result without a proper finish:
        // third place gives 4 - 3 + 1 = 2. Normal finishers count down from 11 whatever the number
        // of players.
        EXPECT_EQ(mpScoreBase(entry, 4), c.scoreBase);
        EXPECT_EQ(mpResultTimeText(entry), c.time);
    }
}

TEST(MPMenuRules, LevelsPositionsAndScreenPoints)
{
    // The level is the experience plus one, held between 1 and 60: 59.5 would be 60.5 and stops at
    // 60, -0.5 would be 0.5 and is raised to 1.
    EXPECT_EQ(mpExperienceLevel(59.5f), 60.0f);
    EXPECT_EQ(mpExperienceLevel(-0.5f), 1.0f);
    EXPECT_EQ(mpExperienceLevel(3.25f), 4.25f);
    struct Position {
        float distance;
        int32_t expected;
    };
    // Maps a distance between start 100 and end 500 onto 0 to 1024 and holds it there outside the
    // range. Halfway, 300 gives 200 / 400 * 1024 = 512; 100.4 gives 1.024 and so 1.
    for (const Position& p : {Position{500.0f, 1024}, Position{50.0f, 0}, Position{99.0f, 0}, Position{9000.0f, 1024},
                              Position{300.0f, 512}, Position{100.4f, 1}})
        EXPECT_EQ(mpLinePosition(p.distance, 100, 500), p.expected) << p.distance;
    // Start and end coincide, so the length to divide by is zero; the position is then 0.
    EXPECT_EQ(mpLinePosition(7.0f, 100, 100), 0);
    float x = 0.0f;
    float y = 0.0f;
    mpLabelPoint(0.0f, 0.0f, x, y);
    EXPECT_EQ(x, 640.0f);
    EXPECT_EQ(y, 310.0f);
    // The odd sizes show how the centre is rounded: half of 1281 is 640.5 and x must be 640. For y
    // the result is 311, one more than the label point's 310.
    mpDisplayPoint(0.0f, 0.0f, 1281, 721, x, y);
    EXPECT_EQ(x, 640.0f);
    EXPECT_EQ(y, 311.0f);
    // Account ids travel to the menus as text, because a script number is a double and cannot hold
    // this value: the nearest double is 18446744073709551616.
    EXPECT_EQ(uint64ToText(18446744073709551615ull).to_string(), "18446744073709551615");
    EXPECT_EQ(uint64ToText(0).to_string(), "0");
}

TEST(MPMenuRules, ThePartyListsTheActiveProfileOnlyAsALocalMember)
{
    MPMenuSnapshot snapshot;
    snapshot.m_activeProfileName = "Ann";
    // Two near misses: a different name without the remote flag, and the right name with it.
    // Neither may count as the local user.
    snapshot.m_party = {{"Bob", 0, 5}, {"Ann", MPMenuPartyMember::FlagIsRemote, 5}};
    EXPECT_FALSE(mpPartyListsLocalUser(snapshot));
    // The talking flag and state 1 must not matter; a matching name without the remote flag is
    // enough.
    snapshot.m_party.push_back({"Ann", MPMenuPartyMember::FlagIsTalking, 1});
    EXPECT_TRUE(mpPartyListsLocalUser(snapshot));
    // An empty profile name gives false even though the local Ann is still in the party.
    snapshot.m_activeProfileName.clear();
    EXPECT_FALSE(mpPartyListsLocalUser(snapshot));
}

// The opposite direction to buildGameSettings: a script array as the menus send it is turned into
// the session's settings.
TEST_F(MPMenuDataTest, TheMenusTrackListBecomesTheSessionsTracks)
{
    MenuHeapLock heap;
    // Makes one list entry with the three members set for each track here; allowedBikes is added
    // separately, so the other entries also show that it may be absent.
    auto track = [](int id, bool user, int heats) {
        gameswf::as_object* object = newMenuObject();
        object->set_member("id", gameswf::as_value(id));
        object->set_member("isuser", gameswf::as_value(user));
        object->set_member("heats", gameswf::as_value(heats));
        return object;
    };
    gameswf::as_array* list = newMenuArray();
    list->push(gameswf::as_value(track(20, false, 2)));
    gameswf::as_object* user = track(4001, true, 1);
    gameswf::as_array* bikes = newMenuArray();
    // Bike 31 is the wrapping case: (31 + 1) mod 32 is bit 0, value 1. Bike 3 lands on bit 4,
    // value 16.
    for (int bike : {0, 3, 31})
        bikes->push(gameswf::as_value(bike));
    user->set_member("allowedBikes", gameswf::as_value(bikes));
    list->push(gameswf::as_value(user));
    // No track information exists for 999. Unlike in the game settings view, it is kept here, with
    // its id and heats and with type and difficulty 0.
    list->push(gameswf::as_value(track(999, false, 1)));
    // The low 16 bits are 20 again, so type and difficulty match the first entry, while the stored
    // id must remain the full 65556.
    list->push(gameswf::as_value(track(65556, false, 4)));

    kz::online::GameSettings settings;
    // A track left from before: the count of 4 below, not 5, shows that the new list replaces the
    // old one instead of adding to it.
    settings.m_tracks.append().m_id.set(77);
    ASSERT_TRUE(mpmenu::changeTrackList(gameswf::as_value(list), settings));
    ASSERT_EQ(settings.m_tracks.getCount(), 4);
    EXPECT_EQ(settings.m_numTracks.value, 4);
    struct Expected {
        int32_t id;
        uint8_t type;
        uint8_t difficulty;
        uint8_t rounds;
        uint32_t flags;
    };
    // Bike b is bit (b + 1) mod 32: bikes 0, 3 and 31 with the user-track bit give 0x13.
    const Expected expected[] = {{20, 2, 3, 2, 0}, {4001, 0, 0, 1, 0x13}, {999, 0, 0, 1, 0}, {65556, 2, 3, 4, 0}};
    for (int i = 0; i < 4; ++i) {
        const kz::online::TrackSettings& got = settings.m_tracks[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(got.m_id.value, expected[i].id);
        EXPECT_EQ(got.m_type.value, expected[i].type);
        EXPECT_EQ(got.m_difficulty.value, expected[i].difficulty);
        EXPECT_EQ(got.m_numRounds.value, expected[i].rounds);
        EXPECT_EQ(got.m_flags, expected[i].flags);
    }
    EXPECT_TRUE(logged("Received 4 tracks in changed track list"));
    EXPECT_TRUE(logged("Setting allowed bike 31"));
    EXPECT_TRUE(logged("\tadding track ["));
    // Not an array: nothing changes.
    EXPECT_FALSE(mpmenu::changeTrackList(gameswf::as_value(7), settings));
    EXPECT_EQ(settings.m_tracks.getCount(), 4);
}

// A user track in the list takes its description from its own file's metadata chunk, read
// through the game's user-track store; a track whose file does not read has none.
TEST_F(MPMenuDataTest, AListedUserTrackCarriesTheDescriptionOfItsFile)
{
    usertracktest::UserTrackWorld world;
    world.track->getSettings().setDescription(kz::String("Over the quarry and back"));
    kz::MemoryStream saved(kz::BaseStream::FLAG_BINARY);
    // saveTrack returns 0 on success. The description was set before this call, so it is part of
    // the bytes saved.
    ASSERT_EQ(world.loader->saveTrack(saved, false), 0);
    // The string is built from pointer and size because the binary track data may contain zero
    // bytes, at which a plain C string would end.
    const uint16_t id = world.saveNew(
        std::string(reinterpret_cast<const char*>(saved.getData()), static_cast<size_t>(saved.getSize())), "Quarry");
    ASSERT_NE(id, 0);
    // The description the menus show is the file's, not what the running track last held.
    world.track->getSettings().setDescription(kz::String("left over"));
    m_game->m_pUserTrackManager = world.manager.get();
    // Clears the game's raw pointer when the test ends, including an early return from a failed
    // ASSERT. It is declared after world and so is destroyed first, which means the game lets go
    // of the manager before world destroys it.
    struct Unhook {
        GameBase* game;
        ~Unhook() { game->m_pUserTrackManager = nullptr; }
    } unhook{m_game};

    MenuHeapLock heap;
    gameswf::as_array* list = newMenuArray();
    // The second id is one above the saved track's and has no file behind it, which covers the
    // case of a track that cannot be read.
    for (int trackId : {static_cast<int>(id), static_cast<int>(id) + 1}) {
        gameswf::as_object* object = newMenuObject();
        object->set_member("id", gameswf::as_value(trackId));
        object->set_member("isuser", gameswf::as_value(true));
        object->set_member("heats", gameswf::as_value(1));
        list->push(gameswf::as_value(object));
    }
    kz::online::GameSettings settings;
    ASSERT_TRUE(mpmenu::changeTrackList(gameswf::as_value(list), settings));
    ASSERT_EQ(settings.m_tracks.getCount(), 2);
    // Finding the saved text here, not "left over", proves that the description was read from the
    // file. The name is likewise the one given to saveNew.
    EXPECT_STREQ(settings.m_tracks[0].m_description.text.getData(), "Over the quarry and back");
    EXPECT_STREQ(settings.m_tracks[0].m_name.text.getData(), "Quarry");
    EXPECT_STREQ(settings.m_tracks[1].m_description.text.getData(), "");
}

// Publishing must replace the shared copy and not write into it: a reader holding the old pointer
// keeps seeing the old values for as long as it holds it.
TEST(MPMenuSnapshotTest, ReadersKeepTheCopyTheyHoldWhileTheMainThreadPublishes)
{
    MPMenuSnapshot first;
    // Three empty players serve as a mark to recognise the first copy by, since the second has
    // none.
    first.m_players.resize(3);
    publishMPMenuSnapshot(first);
    const std::shared_ptr<const MPMenuSnapshot> held = readMPMenuSnapshot();
    MPMenuSnapshot second;
    second.m_hasSession = true;
    publishMPMenuSnapshot(second);
    EXPECT_EQ(held->m_players.size(), 3u);
    EXPECT_TRUE(readMPMenuSnapshot()->m_hasSession);
    // Capturing without a session keeps the party of the last copy.
    MPMenuSnapshot withParty;
    withParty.m_party = {{"Ann", 0, 5}};
    publishMPMenuSnapshot(withParty);
    // With no session to read, the party comes from the copy published just before, so that
    // publish has to come first.
    const MPMenuSnapshot captured = captureMPMenuSnapshot(nullptr);
    EXPECT_FALSE(captured.m_hasSession);
    ASSERT_EQ(captured.m_party.size(), 1u);
    EXPECT_EQ(captured.m_party[0].m_name, "Ann");
    // This is a plain TEST without the fixture's TearDown, so it has to put the empty snapshot
    // back itself.
    publishMPMenuSnapshot(MPMenuSnapshot());
}

} // namespace
