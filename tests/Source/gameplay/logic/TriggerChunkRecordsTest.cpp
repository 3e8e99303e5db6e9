// The sender and target-list records every trigger-system node shares, read from bodies written
// by chunk_fixtures.py from the format's tables.
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/logic/tTriggerCheckpoint.h"
#include "Source/gameplay/logic/tTriggerGameControllerButton.h"
#include "Source/gameplay/logic/tTriggerInterval.h"
#include "Source/gameplay/logic/tTriggerPlayerState.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMemoryStream.h"
#include "tests/Source/gameplay/TriggerChunkFixtures.h"
#include "tests/Source/gameplay/TriggerSystemFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/TrackFileScript.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace triggertest {
namespace {

using TriggerSystem::ChunkReferences;

// Checks how trigger-system nodes are read from and written to track data, from single records up
// to the framed chunk. Records name other objects by number, and a reference table turns numbers
// into objects on loading and back on saving, so object order is part of the data. Tests take
// stored or freshly saved bytes, load them into nodes, and compare links, fields and bytes
// consumed; the last matters because the next record begins where one ends. A second fixture does
// the same through a track loader, with id and size around the records.
class TriggerChunkRecords : public TriggerSystemTest {
protected:
    // Stored records name objects by their place in this table, so another order here would relink
    // every fixture record. m_plain has neither trigger nor event flags: it can be a target but is
    // no node itself.
    TriggerChunkRecords()
    {
        m_sender = node(kTriggerFlags, librarytypes::kTriggerHit);
        m_a = event();
        m_b = event();
        m_plain = object(0, 0);
        m_refs.table = {m_sender, m_a, m_b, m_plain};
    }

    TriggerSystem::ImpulseSender& sender() { return *manager().findSender(m_sender); }
    TriggerSystem::ImpulseListener* listener(kz::BaseObject* object) { return manager().findListener(object); }
    // An unlinked output is listed as null, so comparing two of these vectors checks the gaps as
    // well as the links.
    std::vector<TriggerSystem::ImpulseListener*> outputs()
    {
        std::vector<TriggerSystem::ImpulseListener*> out;
        for (uint32_t i = 0; i < sender().getOutputCount(); ++i)
            out.push_back(sender().getOutput(i));
        return out;
    }
    // Every output linked to event B before a load, so that a relink is seen.
    void linkAllToB()
    {
        for (uint32_t i = 0; i < sender().getOutputCount(); ++i)
            link(m_sender, i, m_b);
    }
    struct Load {
        int32_t result;
        int consumed;
    };
    // The position is returned for a failed load too, so a test can see how far the reader got.
    Load load(const Bytes& body, int32_t version)
    {
        kz::ByteReader in(body.data(), static_cast<int>(body.size()));
        const int32_t result = sender().loadOutputs(in, m_refs, version);
        return Load{result, in.position()};
    }

    kz::BaseObject* m_sender = nullptr;
    kz::BaseObject* m_a = nullptr;
    kz::BaseObject* m_b = nullptr;
    kz::BaseObject* m_plain = nullptr;
    TableReferences m_refs;
};

TEST_F(TriggerChunkRecords, SenderRecordsOfEveryVersionBandRelinkEveryOutput)
{
    ASSERT_EQ(sender().getOutputCount(), 4u);
    struct Case {
        const char* record;
        int32_t version;
        bool enabled;
        std::vector<kz::BaseObject*> linked; // null: unlinked
    };
    const Case cases[] = {
        {"sender_v2", 2, true, {m_a, m_b, nullptr, m_a}},
        {"sender_v5", 5, true, {m_b, nullptr, m_a, nullptr}},
        {"sender_v42", 42, false, {m_a, m_b, nullptr, m_b}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        // Starting from enabled and from links to B makes each effect visible: in the version 2
        // case the third output must turn from B to null, not merely stay unlinked. Only the
        // version 42 record switches the sender off; after the older two the true set here still
        // stands.
        sender().setEnabled(true);
        linkAllToB();
        const Bytes& body = fixture(c.record);
        const Load result = load(body, c.version);
        EXPECT_EQ(result.result, ChunkReferences::kOk);
        EXPECT_EQ(result.consumed, static_cast<int>(body.size()));
        EXPECT_EQ(sender().isEnabled(), c.enabled);
        std::vector<TriggerSystem::ImpulseListener*> expected;
        for (kz::BaseObject* object : c.linked)
            expected.push_back(object != nullptr ? listener(object) : nullptr);
        EXPECT_EQ(outputs(), expected);
    }
}

TEST_F(TriggerChunkRecords, NewCountAboveTheOutputsFailsAfterTheEnabledByteWithNoOutputTouched)
{
    linkAllToB();
    const std::vector<TriggerSystem::ImpulseListener*> before = outputs();
    // The sender has four outputs and the record claims five. The enabled byte is applied before
    // the count is checked, so the failed load has already switched the sender off, while all
    // links to B are still in place.
    EXPECT_EQ(load(fixture("sender_v42_count5"), 42).result, ChunkReferences::kFormatError);
    EXPECT_EQ(outputs(), before);
    EXPECT_FALSE(sender().isEnabled());

    EXPECT_EQ(load(fixture("sender_v42_short"), 42).result, ChunkReferences::kFormatError);
}

TEST_F(TriggerChunkRecords, OldCountAboveTheOutputsLinksWhatFitsAndStaysAligned)
{
    zvtest::LogCapture log;
    const Bytes& body = fixture("sender_v2_count5");
    // Of the five stored links the first four are kept as B, A, B, A. The fifth is still read and
    // then dropped, so the reader stops at the end of the body and a following record would start
    // in the right place. Old versions tolerate here what version 42 refuses.
    const Load first = load(body, 2);
    EXPECT_EQ(first.result, ChunkReferences::kOk);
    EXPECT_EQ(first.consumed, static_cast<int>(body.size()));
    EXPECT_EQ(outputs(), (std::vector<TriggerSystem::ImpulseListener*>{listener(m_b), listener(m_a), listener(m_b),
                                                                       listener(m_a)}));
    // The log capture spans both loads, so the single match below means that the second load does
    // not repeat the message.
    load(body, 2);
    EXPECT_EQ(zvtest::countInLog(log.finish(), "more outputs than its node has"), 1);
}

TEST_F(TriggerChunkRecords, OldIndexOutsideTheTableLeavesTheOutputUnlinked)
{
    linkAllToB();
    const Bytes& body = fixture("sender_v5_outside");
    const Load result = load(body, 5);
    EXPECT_EQ(result.result, ChunkReferences::kOk);
    EXPECT_EQ(result.consumed, static_cast<int>(body.size()));
    // This output pointed at B before the load; null shows that a bad index clears the link
    // instead of leaving the old one.
    EXPECT_EQ(sender().getOutput(0), nullptr);
    EXPECT_EQ(sender().getOutput(1), listener(m_a));
    EXPECT_EQ(sender().getOutput(2), listener(m_b));
}

TEST_F(TriggerChunkRecords, SavedSenderRecordReadsBackTheSame)
{
    // The writer can name only objects listed in saved, so both linked events have to be in it
    // before saveOutputs runs.
    m_refs.saved = {m_sender, m_a, m_b};
    link(m_sender, 0, m_a);
    link(m_sender, 3, m_b);
    sender().setEnabled(false);
    const Bytes body = written([&](kz::ByteWriter& out) { sender().saveOutputs(out, m_refs); });
    const std::vector<TriggerSystem::ImpulseListener*> before = outputs();
    // Without this the links from before the save would still be there, and a load that restored
    // nothing would pass.
    sender().clearOutputs();
    EXPECT_EQ(load(body, 42).result, ChunkReferences::kOk);
    EXPECT_EQ(outputs(), before);
    EXPECT_FALSE(sender().isEnabled());
}

TEST_F(TriggerChunkRecords, TargetListCountsOnlyWhatTheSaveCanName)
{
    TriggerSystem::Event& event = eventOf(m_a);
    kz::BaseObject* unsaved = object(0, 0);
    // The event gets three targets but the save knows only two of them. The stored count must be
    // 2, not 3, or a reader would take whatever follows the list for a third target.
    m_refs.saved = {m_b, m_plain};
    event.addTarget(m_b);
    event.addTarget(unsaved);
    event.addTarget(m_plain);
    const Bytes body = written([&](kz::ByteWriter& out) { event.saveTargets(out, m_refs); });
    EXPECT_EQ(body, fixture("targets_saved"));

    TriggerSystem::Event& reader = eventOf(m_b);
    const Bytes& stored = fixture("targets");
    kz::ByteReader in(stored.data(), static_cast<int>(stored.size()));
    EXPECT_EQ(reader.loadTargets(in, m_refs), ChunkReferences::kOk);
    EXPECT_EQ(in.position(), static_cast<int>(stored.size()));
    std::vector<kz::BaseObject*> targets;
    for (kz::BaseObject* target : reader.getTargets())
        targets.push_back(target);
    // The stored order is kept, and an event may be its own target: B is read into B's list.
    EXPECT_EQ(targets, (std::vector<kz::BaseObject*>{m_b, m_plain}));
}

TEST_F(TriggerChunkRecords, ChunkWritesSavedNodesAndReadsOnlyThisLoadsNodesInListOrder)
{
    // Objects of an earlier load, then two events created B, A by the load being read.
    kz::BaseObject* older = event();
    kz::BaseObject* b = event();
    kz::BaseObject* a = event();
    TableReferences refs;
    refs.table = {b, a};
    refs.saved = {b, a};
    eventOf(b).setEnabled(false);
    link(b, 0, a);
    eventOf(a).addTarget(b);

    const Bytes body = written([&](kz::ByteWriter& out) { manager().writeChunk(out, refs); });
    TableReferences nothingSaved;
    // The objects can still be looked up by number, but with none of them marked as saved nothing
    // is written at all, not even an empty record.
    nothingSaved.table = refs.table;
    EXPECT_TRUE(written([&](kz::ByteWriter& out) { manager().writeChunk(out, nothingSaved); }).empty());

    // The links and targets that the body should restore are wiped first, and older gets a link
    // that the body knows nothing of. older stands first in the manager's list, so a read that did
    // not skip it would hand it b's record and shift the rest.
    eventOf(b).reset();
    eventOf(a).reset();
    link(older, 0, a);
    journal().calls.clear();
    kz::ByteReader in(body.data(), static_cast<int>(body.size()));
    EXPECT_EQ(manager().readChunk(in, refs, 42), ChunkReferences::kOk);
    EXPECT_EQ(in.position(), static_cast<int>(body.size()));
    // The journal shows the order in which nodes were read, which has to be the order in which
    // they were written: b before a.
    EXPECT_EQ(journal().objectsOf("event.load"), (std::vector<kz::BaseObject*>{b, a}));
    EXPECT_FALSE(eventOf(b).isEnabled());
    EXPECT_EQ(eventOf(b).getOutput(0), listener(a));
    EXPECT_TRUE(eventOf(a).hasTarget(b));
    EXPECT_EQ(eventOf(older).getOutput(0), listener(a));
}

TEST_F(TriggerChunkRecords, TriggerRecordsOfEveryVersionBand)
{
    // Checkpoint records begin with version 6: before, nothing is read.
    TriggerSystem::TriggerCheckpoint checkpoint(object(0x400, 0));
    const Bytes& v6 = fixture("checkpoint_v6");
    kz::ByteReader old(v6.data(), static_cast<int>(v6.size()));
    // Told that the bytes are version 5, the checkpoint reports success, consumes none of them and
    // keeps its default of sending in a restart. The same bytes read as version 6 are used up and
    // turn that off.
    EXPECT_EQ(checkpoint.load(old, m_refs, 5), ChunkReferences::kOk);
    EXPECT_EQ(old.position(), 0);
    EXPECT_TRUE(checkpoint.getSendInRestart());
    kz::ByteReader in(v6.data(), static_cast<int>(v6.size()));
    EXPECT_EQ(checkpoint.load(in, m_refs, 6), ChunkReferences::kOk);
    EXPECT_EQ(in.position(), static_cast<int>(v6.size()));
    EXPECT_FALSE(checkpoint.getSendInRestart());
    EXPECT_EQ(checkpoint.getOutput(0), listener(m_a));

    TriggerSystem::TriggerPlayerState playerState(object(kTriggerFlags, librarytypes::kTriggerPlayerState));
    // Code 9 is taken over as stored; the load neither rejects nor clamps it.
    for (const auto& [record, code] : {std::pair<const char*, uint32_t>{"player_state_v42", 2u}, {"player_state_v42_code9", 9u}}) {
        const Bytes& body = fixture(record);
        kz::ByteReader state(body.data(), static_cast<int>(body.size()));
        EXPECT_EQ(playerState.load(state, m_refs, 42), ChunkReferences::kOk) << record;
        EXPECT_EQ(playerState.getPlayerState(), code) << record;
    }

    struct IntervalCase {
        const char* record;
        int32_t version;
        bool enabled;
        uint32_t tickStart;
        uint32_t interval;
        bool disableAfter;
        int32_t maxImpulses;
        bool checkpointRestart;
        bool whenEnabled;
    };
    // A field that a version does not store keeps its default, as the expected values show. Up to
    // 27 the impulse limit is off with a maximum of 1; the version 30 record turns it on with 3,
    // version 35 also turns the checkpoint reset off, and version 42 brings the enabled flag and
    // resetWhenEnabled. The last row expects a start tick of 0 but an interval of 1.
    const IntervalCase cases[] = {
        {"interval_v5", 5, true, 5, 30, false, 1, true, false},
        {"interval_v27", 27, true, 5, 30, false, 1, true, false},
        {"interval_v30", 30, true, 5, 30, true, 3, true, false},
        {"interval_v35", 35, true, 5, 30, true, 3, false, false},
        {"interval_v42", 42, false, 5, 30, true, 3, false, true},
        {"interval_v42_zero", 42, true, 0, 1, false, 1, true, false},
    };
    for (const IntervalCase& c : cases) {
        SCOPED_TRACE(c.record);
        // A new trigger for each row keeps a value read from one record from passing for a default
        // in the next.
        TriggerSystem::TriggerInterval trigger(object(kTriggerFlags, librarytypes::kTriggerInterval));
        const Bytes& body = fixture(c.record);
        kz::ByteReader interval(body.data(), static_cast<int>(body.size()));
        EXPECT_EQ(trigger.load(interval, m_refs, c.version), ChunkReferences::kOk);
        EXPECT_EQ(interval.position(), static_cast<int>(body.size()));
        EXPECT_EQ(trigger.isEnabled(), c.enabled);
        EXPECT_EQ(trigger.getOutput(0), listener(m_a));
        EXPECT_EQ(trigger.getTickStart(), c.tickStart);
        EXPECT_EQ(trigger.getInterval(), c.interval);
        EXPECT_EQ(trigger.disableAfterImpulses, c.disableAfter);
        EXPECT_EQ(trigger.maxImpulses, c.maxImpulses);
        EXPECT_EQ(trigger.resetInCheckpointRestart, c.checkpointRestart);
        EXPECT_EQ(trigger.resetWhenEnabled, c.whenEnabled);

        // What is read is written in the newest form and read back the same.
        m_refs.saved = {m_sender, m_a, m_b};
        // A version 5 record is thereby saved with the fields it lacked, filled with their
        // defaults. The copy reads those bytes as version 42, and its own save must give the same
        // bytes, which covers every stored field without naming them.
        const Bytes newest = written([&](kz::ByteWriter& out) { trigger.save(out, m_refs); });
        TriggerSystem::TriggerInterval copy(object(kTriggerFlags, librarytypes::kTriggerInterval));
        kz::ByteReader again(newest.data(), static_cast<int>(newest.size()));
        EXPECT_EQ(copy.load(again, m_refs, 42), ChunkReferences::kOk);
        EXPECT_EQ(written([&](kz::ByteWriter& out) { copy.save(out, m_refs); }), newest);
        // Emptied again so that each row is loaded with the same references as the first.
        m_refs.saved.clear();
    }
}

TEST_F(TriggerChunkRecords, ButtonRecordsOfEveryVersionBand)
{
    // The code that belongs to the button definition used below. Together with the controller's
    // row it selects the entry in the state table.
    constexpr uint32_t kCode = 0x80;
    struct Case {
        const char* record;
        int32_t version;
        bool enabled;
        uint32_t controller;
        uint32_t row;
        uint8_t state;
        bool diagonal;
    };
    // Each trigger watches controller 2 before its record is read.
    const Case cases[] = {
        {"button_v15", 15, true, 2, 0, 1, true}, // no controller stored: the state is the main one's
        {"button_v38", 38, true, 2, 2, 2, true},
        {"button_v42", 42, false, 3, 3, 1, false},
    };
    m_refs.saved = {m_sender, m_a, m_b};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        TriggerSystem::TriggerGameControllerButton trigger(object(0x4000, 0x5623A565u));
        trigger.setControllerIndex(2);
        const Bytes& body = fixture(c.record);
        kz::ByteReader in(body.data(), static_cast<int>(body.size()));
        EXPECT_EQ(trigger.load(in, m_refs, c.version), ChunkReferences::kOk);
        EXPECT_EQ(in.position(), static_cast<int>(body.size()));
        EXPECT_EQ(trigger.isEnabled(), c.enabled);
        EXPECT_EQ(trigger.getOutput(0), listener(m_a));
        EXPECT_EQ(trigger.getOutput(1), nullptr);
        EXPECT_EQ(trigger.getOutput(2), listener(m_b));
        EXPECT_EQ(trigger.getControllerIndex(), c.controller);
        // The state goes to the table, in the row of the controller that the record names. The
        // version 15 record names none, so its state 1 lands in row 0 although the trigger goes on
        // watching controller 2.
        EXPECT_EQ(manager().getButtonStates().get(c.row, kCode), c.state);
        EXPECT_EQ(trigger.activateOnDiagonal, c.diagonal);
        // Row 2 can be checked for 0 only now: the version 38 record, next in the list, writes
        // state 2 into it.
        if (c.version == 15) {
            EXPECT_EQ(manager().getButtonStates().get(2, kCode), 0);
        }
        // Saving writes the newest form, so only the version 42 body can be compared byte for
        // byte.
        if (c.version == 42) {
            EXPECT_EQ(written([&](kz::ByteWriter& out) { trigger.save(out, m_refs); }), body);
        }
    }

    // A controller past the fourth fails the record and leaves the trigger's index and the table.
    TriggerSystem::TriggerGameControllerButton trigger(object(0x4000, 0x5623A565u));
    const Bytes& body = fixture("button_v20_controller4");
    kz::ByteReader in(body.data(), static_cast<int>(body.size()));
    zvtest::LogCapture log;
    // Controllers are numbered 0 to 3, so 4 is refused before the state is written. Row 0 keeping
    // its 1 also shows that the refused record did not fall back to the main controller.
    EXPECT_EQ(trigger.load(in, m_refs, 20), ChunkReferences::kFormatError);
    EXPECT_EQ(trigger.getControllerIndex(), 0u);
    EXPECT_EQ(manager().getButtonStates().get(0, kCode), 1) << "row 0 as the version-15 record left it";
}

// The trigger-system chunk as the track file frames it.
class TriggerChunkFraming : public TriggerSystemTest {
protected:
    // Objects of an object chunk are made by the fixture and given to the manager as a load
    // gives them.
    class Loader : public TrackLoader {
    public:
        Loader(Track& track, TriggerChunkFraming& test) : TrackLoader(track), m_test(test) {}
        // Puts an object into the loader's list without an object chunk, so that a trigger chunk
        // loaded on its own can find it by number.
        void loaded(kz::BaseObject* object) { rememberLoadedObject(object); }
        // The manager chooses the kind of node by the object's flags, which the table below
        // supplies for each type. A type missing there yields null, so a test that loads another
        // type has to add it.
        kz::BaseObject* createObject(uint32_t typeId, uint32_t variation) override
        {
            (void)variation;
            const auto flags = kFlagsOfTypes.find(typeId);
            return flags != kFlagsOfTypes.end() ? m_test.object(flags->second, typeId) : nullptr;
        }
        // Both steps must be done before trigger data is read: the place in the loader's list is
        // the number that records refer to, and addObject makes the node that reads a record. The
        // null source marks the object as no copy.
        void objectLoaded(kz::BaseObject* object) override
        {
            rememberLoadedObject(object);
            TriggerSystemManager::current()->addObject(object, nullptr);
        }

    private:
        TriggerChunkFraming& m_test;
    };
    static inline const std::map<uint32_t, uint32_t> kFlagsOfTypes = {{librarytypes::kTriggerInterval, kTriggerFlags},
                                                                      {0x0C4EC4E0u, 0x400},
                                                                      {librarytypes::kEventVisibility, kEventFlags}};

    // The TRIg chunk (id, size, body) among the manager chunks of a save of the objects; empty
    // when there is none.
    Bytes triggerChunk(const std::vector<kz::BaseObject*>& saved)
    {
        // Numbers are given in the order of saved, so whoever reads the chunk must have the
        // matching objects loaded in that same order.
        TrackLoader::ObjectIndexMap indices;
        for (kz::BaseObject* object : saved)
            indices.add(object);
        kz::MemoryStream stream(kz::BaseStream::FLAG_BINARY);
        // Stream and writer both use swapped order, which puts the high byte of a size first, as
        // the walk below expects.
        stream.setByteSwap(true);
        {
            kz::ByteWriter out(stream, kz::ByteOrder::Swapped);
            m_loader.writeManagerChunks(out, indices, false);
            // The stream's bytes are copied right after this block, so anything the writer still
            // holds has to be handed over first.
            out.sync();
        }
        const Bytes all(stream.getData(), stream.getData() + stream.getSize());
        // A chunk is a four-byte id, a four-byte size and the body. Size bytes 00 00 01 02 mean
        // 258, so the next chunk starts 266 bytes further on. The condition asks for a whole
        // header, so a tail of fewer than 8 bytes ends the walk.
        for (size_t at = 0; at + 8 <= all.size();) {
            const size_t size = (size_t{all[at + 4]} << 24) | (size_t{all[at + 5]} << 16) | (size_t{all[at + 6]} << 8) | all[at + 7];
            if (std::string(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at) + 4) == "TRIg")
                return Bytes(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + 8 + size));
            at += 8 + size;
        }
        return {};
    }
    int load(Bytes chunk) { return load(std::move(chunk), m_loader); }
    // Takes the chunk by value because an end marker is appended to it: the id END0 with a size of
    // 0, after which the loader stops. A load that worked returns 0.
    static int load(Bytes chunk, Loader& loader)
    {
        const char end[] = {'E', 'N', 'D', '0', 0, 0, 0, 0};
        chunk.insert(chunk.end(), end, end + 8);
        kz::ByteReader in(chunk.data(), static_cast<int>(chunk.size()), kz::ByteOrder::Swapped);
        return loader.loadChunks(in, false, nullptr);
    }

    Loader m_loader{*m_track, *this};
};

TEST_F(TriggerChunkFraming, NoSavedLogicObjectsNoChunkAndABodyOneByteShortFails)
{
    kz::BaseObject* b = event();
    kz::BaseObject* a = event();
    link(b, 0, a);
    eventOf(a).addTarget(b);
    EXPECT_TRUE(triggerChunk({}).empty());

    const Bytes chunk = triggerChunk({b, a});
    ASSERT_FALSE(chunk.empty());
    // b before a, as in the save above; the other way round the record's numbers would lead to the
    // wrong events.
    m_loader.loaded(b);
    m_loader.loaded(a);
    eventOf(b).reset();
    eventOf(a).reset();
    EXPECT_EQ(load(chunk), 0);
    EXPECT_EQ(eventOf(b).getOutput(0), manager().findListener(a));
    EXPECT_TRUE(eventOf(a).hasTarget(b));

    // A body one byte longer than its records (every node reads 0) or one byte short: the
    // framing reports either.
    ASSERT_LT(chunk[7], 0xFF);
    Bytes longer = chunk;
    longer.push_back(0);
    // The low byte of the size grows with the body, so the frame itself stays consistent and just
    // the records end one byte before it. The check that this byte is below 0xFF is needed because
    // no carry is passed on to the next one.
    longer[7] = static_cast<uint8_t>(longer[7] + 1);
    Bytes shorter(chunk.begin(), chunk.end() - 1);
    // The size again agrees with the body, but now the last record runs out of bytes.
    shorter[7] = static_cast<uint8_t>(shorter[7] - 1);
    zvtest::LogCapture log;
    EXPECT_EQ(load(longer), TrackLoader::kFormatError);
    EXPECT_EQ(load(shorter), TrackLoader::kFormatError);
}

// Every trigger of the game and two events, with a trigger and an event copied behind their
// sources (the track lists a copy behind its source, the manager lists it last), saved and read
// into the objects a load makes in the saved order: every node keeps its own record.
TEST_F(TriggerChunkFraming, EveryNodeKindAndCopiesBehindTheirSourcesRoundTrip)
{
    useGameTriggers();
    struct Kind {
        uint32_t flags;
        uint32_t id;
    };
    const Kind interval{kTriggerFlags, librarytypes::kTriggerInterval};
    const Kind checkpoint{0x400, 0x12345678u};
    const Kind playerState{kTriggerFlags, librarytypes::kTriggerPlayerState};
    const Kind button{0x4000, 0x5623A565u};
    const Kind visibility{kEventFlags, librarytypes::kEventVisibility};
    // The saved order, each copy behind its source (index of the source, or -1).
    const std::vector<std::pair<Kind, int>> order = {{interval, -1}, {interval, 0},   {checkpoint, -1}, {playerState, -1},
                                                     {button, -1},   {visibility, -1}, {visibility, 5}, {visibility, -1}};
    // The editor made the sources first and copied them afterwards.
    std::vector<kz::BaseObject*> saved(order.size(), nullptr);
    // Two passes make the manager's order differ from the saved one: its triggers stand as 0, 2,
    // 3, 4 and then the copy, 1. A load makes them as 0, 1, 2, 3, 4, so records written in the
    // manager's order would give the second interval trigger the checkpoint's record.
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i].second < 0)
            saved[i] = node(order[i].first.flags, order[i].first.id);
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i].second >= 0)
            saved[i] = node(order[i].first.flags, order[i].first.id, saved[static_cast<size_t>(order[i].second)]);
    // Two intervals, the checkpoint, the player state and the button; the events are not counted
    // among the triggers.
    ASSERT_EQ(manager().getTriggers().getCount(), 5);

    auto& clock = static_cast<TriggerSystem::TriggerInterval&>(*manager().findTrigger(saved[0]));
    auto& clockCopy = static_cast<TriggerSystem::TriggerInterval&>(*manager().findTrigger(saved[1]));
    // Source and copy get different intervals, 7 and 11, and links to different events, so two
    // records that changed places could not compare equal.
    clock.setInterval(7);
    clock.maxImpulses = 4;
    clock.setOutput(0, manager().findListener(saved[5]));
    clockCopy.setInterval(11);
    clockCopy.setEnabled(false);
    clockCopy.setOutput(0, manager().findListener(saved[7]));
    static_cast<TriggerSystem::TriggerCheckpoint&>(*manager().findTrigger(saved[2])).setSendInRestart(false);
    static_cast<TriggerSystem::TriggerPlayerState&>(*manager().findTrigger(saved[3])).setPlayerState(3);
    auto& press = static_cast<TriggerSystem::TriggerGameControllerButton&>(*manager().findTrigger(saved[4]));
    press.setControllerIndex(2);
    press.setState(TriggerSystem::ControllerButtonStuck);
    press.activateOnDiagonal = true;
    press.setOutput(2, manager().findListener(saved[6]));
    link(saved[5], 0, saved[7]);
    eventOf(saved[5]).addTarget(saved[0]);
    eventOf(saved[6]).setEnabled(false);
    eventOf(saved[6]).addTarget(saved[3]);
    eventOf(saved[6]).addTarget(saved[4]);
    link(saved[6], 0, saved[5]);

    const Bytes chunk = triggerChunk(saved);
    ASSERT_FALSE(chunk.empty());

    // A load creates the objects in the saved order, none of them a copy.
    std::vector<kz::BaseObject*> loaded;
    for (const auto& [kind, source] : order)
        loaded.push_back(node(kind.flags, kind.id));
    // A loader of its own lists only the new objects. The saved ones are still in the manager, and
    // the read has to pass over them.
    Loader reader(*m_track, *this);
    for (kz::BaseObject* object : loaded)
        reader.loaded(object);
    ASSERT_EQ(load(chunk, reader), 0);

    // Each node's record against its own objects.
    TableReferences before;
    // Both tables keep the same order, so an object and its loaded partner have the same number.
    // Equal bytes then mean equal links, although the pointers differ.
    before.table = saved;
    before.saved = {saved.begin(), saved.end()};
    TableReferences after;
    after.table = loaded;
    after.saved = {loaded.begin(), loaded.end()};
    for (size_t i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(i);
        // Each object here has either a trigger or an event, so a null from findTrigger means that
        // the record is the event's.
        const auto record = [&](kz::BaseObject* object, const TableReferences& refs) {
            return written([&](kz::ByteWriter& out) {
                if (TriggerSystem::Trigger* trigger = manager().findTrigger(object))
                    trigger->save(out, refs);
                else
                    eventOf(object).save(out, refs);
            });
        };
        EXPECT_EQ(record(loaded[i], after), record(saved[i], before));
    }
}

// Before the trigger-system chunk, a track's trigger data stood inside its object chunk, read as
// version 0 against that chunk's own objects.
TEST_F(TriggerChunkFraming, AVersion5ObjectChunksInlineTriggerDataLoads)
{
    useGameTriggers();
    // Objects: 0 an interval trigger, 1 a checkpoint (no record before version 6), 2 an event.
    // Records: the interval's outputs (old indices) and fields, the event's outputs and targets.
    const Bytes chunk = zvtest::trackScripts(
        {"old_objects([(0xF8B9FAA1, 1, 0, (0, 0, 0), (0, 0, 0, 1)), (0x0C4EC4E0, 1, 0, (0, 0, 0), (0, 0, 0, 1)),"
         " (0x74E973A8, 1, 0, (0, 0, 0), (0, 0, 0, 1))], '5',"
         " {'T': struct.pack('>HHII', 1, 2, 5, 30) + struct.pack('>HH', 1, 2) + struct.pack('>Hh', 1, 0)})"})[0];
    // The trigger data is 20 bytes. The interval takes 12: one output, to object 2, then start
    // tick 5 and interval 30. The checkpoint takes none. The event takes 4 for one output, again
    // to object 2 and thus to itself, and 4 for one target, object 0. A checkpoint that read
    // anything would shift the event's part.
    zvtest::LogCapture log;
    ASSERT_EQ(load(chunk), 0);
    EXPECT_EQ(log.finish().find("did not read whole"), std::string::npos);
    const TrackLoader::ObjectList& objects = m_loader.getLoadedObjects();
    ASSERT_EQ(objects.getCount(), 3);
    // The cast also checks that the type's flags led the manager to the right class, as another
    // class would give null.
    auto* clock = dynamic_cast<TriggerSystem::TriggerInterval*>(manager().findTrigger(objects[0]));
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->getOutput(0), manager().findListener(objects[2]));
    EXPECT_EQ(clock->getTickStart(), 5u);
    EXPECT_EQ(clock->getInterval(), 30u);
    EXPECT_NE(dynamic_cast<TriggerSystem::TriggerCheckpoint*>(manager().findTrigger(objects[1])), nullptr);
    EXPECT_EQ(eventOf(objects[2]).getOutput(0), manager().findListener(objects[2]));
    EXPECT_TRUE(eventOf(objects[2]).hasTarget(objects[0]));
}

} // namespace
} // namespace triggertest
