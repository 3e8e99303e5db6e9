/*
 * Turns a reverb record into an OpenAL EAX reverb effect and the auxiliary slot that voices send
 * to. create only finds out whether the current context's device has effects; the first apply with
 * an audible record generates the effect and slot, and later ones reuse them. A silent record
 * empties the slot and marks it inactive, which gives the caller time to move the voices off
 * before releaseIfSilent deletes it. These calls act on the current context, so the output must be
 * open before create and still open at destroy.
 */
#include "platform/sound/soundReverbSlot.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <algorithm>
#include <cmath>

namespace platform::sound {

namespace {

// OpenAL refuses an out-of-range effect parameter and keeps the earlier value, so a record beyond
// the limits is brought to the nearest one instead.
void setClamped(ALuint effect, ALenum parameter, float value, float minimum, float maximum)
{
    alEffectf(effect, parameter, std::clamp(value, minimum, maximum));
}

void setPan(ALuint effect, ALenum parameter, const float pan[3])
{
    // Mirrored into the library's right-handed space, like positions.
    const ALfloat vector[3] = {pan[0], pan[1], -pan[2]};
    alEffectfv(effect, parameter, vector);
}

} // namespace

ReverbSlot::~ReverbSlot() { destroy(); }

// 100 millibels make a decibel and 20 decibels a factor of ten in amplitude, hence 2000: 0 gives
// 1, -1200 about 0.25 and -10000 gives 0.00001.
float ReverbSlot::gainOf(float millibels) { return std::pow(10.0f, millibels / 2000.0f); }

bool ReverbSlot::create()
{
    destroy();
    ALCcontext* context = alcGetCurrentContext();
    m_supported = context != nullptr && alcIsExtensionPresent(alcGetContextsDevice(context), "ALC_EXT_EFX");
    return m_supported;
}

bool ReverbSlot::makeSlot()
{
    if (m_slot != 0)
        return true;
    if (!m_supported)
        return false;
    ALuint effect = 0;
    ALuint slot = 0;
    // Clears any older error, so that the check below speaks only for the calls in between.
    alGetError();
    alGenEffects(1, &effect);
    alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
    alGenAuxiliaryEffectSlots(1, &slot);
    if (alGetError() != AL_NO_ERROR) {
        // An id still 0 was never generated, so only what exists is deleted. The members are set
        // on success alone.
        if (slot != 0)
            alDeleteAuxiliaryEffectSlots(1, &slot);
        if (effect != 0)
            alDeleteEffects(1, &effect);
        return false;
    }
    m_effect = effect;
    m_slot = slot;
    return true;
}

void ReverbSlot::destroy()
{
    // The slot goes before the effect. OpenAL will not delete a slot that a source still sends to,
    // so voices must have dropped their sends by now.
    if (m_slot != 0) {
        ALuint slot = m_slot;
        alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
        alDeleteAuxiliaryEffectSlots(1, &slot);
    }
    if (m_effect != 0) {
        ALuint effect = m_effect;
        alDeleteEffects(1, &effect);
    }
    m_slot = 0;
    m_effect = 0;
    m_active = false;
}

void ReverbSlot::releaseIfSilent()
{
    if (!m_active)
        destroy();
}

void ReverbSlot::apply(const ReverbProperties& r)
{
    // A default record has exactly -10000 here and counts as silent.
    m_active = r.m_room > -10000;
    if (!m_active) {
        if (m_slot != 0)
            alAuxiliaryEffectSloti(m_slot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
        return;
    }
    if (!makeSlot()) {
        m_active = false;
        return;
    }
    const ALuint e = m_effect;
    setClamped(e, AL_EAXREVERB_DENSITY, r.m_density / 100.0f, 0.0f, 1.0f);
    setClamped(e, AL_EAXREVERB_DIFFUSION, r.m_diffusion / 100.0f, 0.0f, 1.0f);
    setClamped(e, AL_EAXREVERB_GAIN, gainOf(static_cast<float>(r.m_room)), 0.0f, 1.0f);
    setClamped(e, AL_EAXREVERB_GAINHF, gainOf(static_cast<float>(r.m_roomHF)), 0.0f, 1.0f);
    setClamped(e, AL_EAXREVERB_GAINLF, gainOf(static_cast<float>(r.m_roomLF)), 0.0f, 1.0f);
    setClamped(e, AL_EAXREVERB_DECAY_TIME, r.m_decayTime, 0.1f, 20.0f);
    setClamped(e, AL_EAXREVERB_DECAY_HFRATIO, r.m_decayHFRatio, 0.1f, 2.0f);
    setClamped(e, AL_EAXREVERB_DECAY_LFRATIO, r.m_decayLFRatio, 0.1f, 2.0f);
    // The ceiling of 3.16 is about +1000 millibels; the bathroom's -400 becomes about 0.63.
    setClamped(e, AL_EAXREVERB_REFLECTIONS_GAIN, gainOf(static_cast<float>(r.m_reflections)), 0.0f, 3.16f);
    setClamped(e, AL_EAXREVERB_REFLECTIONS_DELAY, r.m_reflectionsDelay, 0.0f, 0.3f);
    setPan(e, AL_EAXREVERB_REFLECTIONS_PAN, r.m_reflectionsPan);
    setClamped(e, AL_EAXREVERB_LATE_REVERB_GAIN, gainOf(static_cast<float>(r.m_reverb)), 0.0f, 10.0f);
    setClamped(e, AL_EAXREVERB_LATE_REVERB_DELAY, r.m_reverbDelay, 0.0f, 0.1f);
    setPan(e, AL_EAXREVERB_LATE_REVERB_PAN, r.m_reverbPan);
    setClamped(e, AL_EAXREVERB_ECHO_TIME, r.m_echoTime, 0.075f, 0.25f);
    setClamped(e, AL_EAXREVERB_ECHO_DEPTH, r.m_echoDepth, 0.0f, 1.0f);
    setClamped(e, AL_EAXREVERB_MODULATION_TIME, r.m_modulationTime, 0.04f, 4.0f);
    setClamped(e, AL_EAXREVERB_MODULATION_DEPTH, r.m_modulationDepth, 0.0f, 1.0f);
    // Stored per metre in hundredths of a decibel, like the levels.
    setClamped(e, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, gainOf(r.m_airAbsorptionHF), 0.892f, 1.0f);
    setClamped(e, AL_EAXREVERB_HFREFERENCE, r.m_hfReference, 1000.0f, 20000.0f);
    setClamped(e, AL_EAXREVERB_LFREFERENCE, r.m_lfReference, 20.0f, 1000.0f);
    setClamped(e, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, r.m_roomRolloffFactor, 0.0f, 10.0f);
    // The record's 0x20 switch limits the high-frequency decay, as the effect's own flag does.
    alEffecti(e, AL_EAXREVERB_DECAY_HFLIMIT, (r.m_flags & 0x20u) != 0 ? AL_TRUE : AL_FALSE);
    // Attaching copies the effect's parameters into the slot, so it comes last; changes made to
    // the effect afterwards are not heard until it is attached again.
    alAuxiliaryEffectSloti(m_slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(e));
}

} // namespace platform::sound
