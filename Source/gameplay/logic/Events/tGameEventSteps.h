#pragma once

#include <cstdint>

class Bike;
class DelayedOperation;

// What the bike, race and player events ask of the game around them. The steps whose service is
// not part of the game yet answer as that service answers when it is absent.
namespace TriggerSystem {

// The first local bike of the trigger system's track, or null.
Bike* playerBike();
// The editor's game state while the editor is not in its test drive.
bool isEditingOutsideTestDrive();
// The game state of a replay being played back.
bool isReplayGameState();
// The game's user-input recorder plays a recording back.
bool isPlayingBackInput();
// The trigger system's track was downloaded or made by a player rather than shipped.
bool isUserTrack();
// True on a track of a player, where the game's own rewards are not handed out; the refusal is
// logged the first time for the flag (an event's own, made afresh with every track load).
bool refuseOnUserTrack(bool& logged, const char* what, uint32_t number);
// Queued on the row after `frames` frames; deleted when there is no queue.
void queueOnRow(DelayedOperation* operation, int32_t row, int32_t frames);

// The help dialog of the tutorial message with the number.
void showTutorialHelpMessage(uint32_t messageId);
// System achievement of the active user on the system's achievement manager.
void awardSystemAchievement(uint32_t achievementId);
// The achievement of the publisher's platform.
void unlockPlatformAchievement(uint32_t achievementId);
// The secret-found message of the in-game menu, with the text.
void showSecretFoundMessage(const char* text);
// The usage tracking hears that a secret was found on this track.
void trackSecretFound();
// The telemetry stat of a found secret: its number and the profile's play time in seconds.
void recordSecretTelemetry(uint32_t secretNumber);

// The profile's permanent variables: false when there is no such variable (no profile, or an
// index outside its table).
bool readPermanentVariable(uint32_t index, uint64_t& bits);
// Stores the variable with the bit set; false when it could not be stored.
bool setPermanentVariableBit(uint32_t index, uint32_t bit);

} // namespace TriggerSystem
