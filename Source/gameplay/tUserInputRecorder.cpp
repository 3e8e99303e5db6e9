/*
 * Sets up the state of an input recorder: three zeroed buffers, the number of the recorded bike
 * and the event operator. The other methods leave that state as it is, since their bodies are
 * empty or return only false or 0.
 */
#include "Source/gameplay/tUserInputRecorder.h"

#include "Source/gameplay/tPlaybackListener.h"

// The trailing () in each new[] zero-fills the buffer, so no entry starts with an indeterminate
// value. The events pointer is stored without a null test.
UserInputRecorder::UserInputRecorder(int32_t recordedBikeNumber, kz::event::EventOperator* events)
    : m_ticks(new uint32_t[kMaxTicks]()), m_compressed(new uint8_t[kCompressedCapacity]()),
      m_scratch(new uint8_t[kScratchSize]()), m_inputUsers(2), m_recordedBikeNumber(recordedBikeNumber),
      m_events(events)
{
}

UserInputRecorder::~UserInputRecorder() = default;

bool UserInputRecorder::onEvent(const kz::event::Event&) { return false; }
void UserInputRecorder::refreshInputUsers() {}
void UserInputRecorder::startRecording() {}
void UserInputRecorder::startPlayback() {}
void UserInputRecorder::clear() {}
void UserInputRecorder::tick() {}
void UserInputRecorder::finishRecording() {}
bool UserInputRecorder::compressRecord() { return false; }
bool UserInputRecorder::decompressRecord() { return false; }
bool UserInputRecorder::parseRecord(int32_t) { return false; }
bool UserInputRecorder::setupReplayVariables() { return false; }
void UserInputRecorder::addTickAdjustment(int32_t, int32_t) {}
int32_t UserInputRecorder::getTickAdjustment(int32_t) const { return 0; }
void UserInputRecorder::suppressButtons(uint16_t) {}
void UserInputRecorder::addPlaybackListener(IPlaybackListener&) {}
void UserInputRecorder::removePlaybackListener(IPlaybackListener&) {}
