// The system's master volume (0.0 silent .. 1.0 full, -1.0 when it cannot be read) and muting
// with a remembered volume. The process-wide functions may be called from any thread.
#pragma once

#include <memory>
#include <optional>

// Where the volume lives: the ALSA mixer in the program, a fake in tests.
class ZkVolumeBackend
{
public:
    virtual ~ZkVolumeBackend() = default;
    // The current volume, 0.0 .. 1.0, or nothing when it cannot be read.
    virtual std::optional<float> ReadVolume() = 0;
    // Sets the volume, 0.0 .. 1.0; false when that fails.
    virtual bool WriteVolume(float volume) = 0;
};

// The ALSA mixer: card "default", simple element "Master", else "PCM", scaled to 0.0 .. 1.0.
// The mixer is opened for each call; ALSA's own error printing is silenced.
std::unique_ptr<ZkVolumeBackend> ZK_CreateAlsaVolumeBackend();

// Reading, setting, muting and unmuting over one backend, with the remembered volume.
class ZkMasterVolumeControl
{
public:
    explicit ZkMasterVolumeControl(ZkVolumeBackend& backend) : backend_(backend) {}

    // Reads the volume and, when `set`, sets `value` and reads again. Returns the last volume read,
    // or -1.0 when the first read failed. A value outside 0.0 .. 1.0 is refused.
    float MasterVolume(float value, bool set);
    float GetMasterVolume() { return MasterVolume(0.0f, false); }
    // Mute turns an audible system silent and remembers its volume (only the first of several
    // mutes); a system that is silent already is left as it is and nothing is remembered. Unmute
    // restores a remembered volume. An unmute after a mute that found silence changes nothing;
    // one without any mute sets 1.0 on a silent or unreadable system and leaves an audible one
    // alone. Always true.
    bool MuteSpeakers(bool mute);
    // A mute changed the volume and no unmute followed yet.
    bool HasRememberedVolume() const { return haveRemembered_; }
    // A mute came and no unmute followed yet.
    bool MuteOutstanding() const { return muteOutstanding_; }

private:
    ZkVolumeBackend& backend_;
    // At or below this a volume counts as silent.
    static constexpr float kSilent = 0.00001f;
    bool haveRemembered_ = false;
    float remembered_ = -1.0f;
    bool muteOutstanding_ = false;
};

// The process-wide control, over ALSA unless another backend was installed.
float ZK_MasterVolume(float value, bool set);
float ZK_GetMasterVolume();
bool ZK_MuteSpeakers(bool mute);
// Unmutes when a mute is outstanding; false (and nothing done) otherwise. Safe from any thread:
// the ways out that the main thread cannot take restore the volume with it.
bool ZK_UnmuteIfMuted();

// Makes the process-wide functions use `backend` (nullptr: ALSA again) with nothing remembered.
// The caller keeps the backend alive while it is installed; tests use this for a fake.
void ZK_SetMasterVolumeBackend(ZkVolumeBackend* backend);
