// The system's master volume (0.0 silent .. 1.0 full, -1.0 when it cannot be read) and muting
// with a remembered volume. The process-wide functions may be called from any thread.
#pragma once

#include "utility/zk_shared_mute.h"

#include <memory>
#include <optional>
#include <string>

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
    // `shared`: where the copies of the program share their mute (utility/zk_shared_mute.h); none
    // (or one that cannot be used) leaves the mute to this process alone.
    explicit ZkMasterVolumeControl(ZkVolumeBackend& backend, const ZkSharedMute* shared = nullptr)
        : backend_(backend), shared_(shared)
    {}

    // Reads the volume and, when `set`, sets `value` and reads again. Returns the last volume read,
    // or -1.0 when the first read failed. A value outside 0.0 .. 1.0 is refused.
    float MasterVolume(float value, bool set);
    float GetMasterVolume() { return MasterVolume(0.0f, false); }
    // Mute turns an audible system silent and remembers its volume (only the first of several
    // mutes); a system that is silent already is left as it is and nothing is remembered. Unmute
    // restores a remembered volume. An unmute after a mute that found silence changes nothing;
    // one without any mute sets 1.0 on a silent or unreadable system and leaves an audible one
    // alone. Always true.
    //
    // With a shared mute, the volume is remembered there: a mute while another living copy holds
    // the sound muted joins it, and the volume comes back with the unmute of the last living
    // holder, or with any mute, unmute or GiveBackAbandonedMute that finds only holders that no
    // longer run (a copy that was killed).
    bool MuteSpeakers(bool mute);
    // Gives back the volume that only copies that no longer run held muted; true when it did.
    bool GiveBackAbandonedMute();
    // A mute changed the volume and no unmute followed yet.
    bool HasRememberedVolume() const { return haveRemembered_; }
    // A mute came and no unmute followed yet.
    bool MuteOutstanding() const { return muteOutstanding_; }

private:
    bool MuteShared();
    bool UnmuteShared();

    ZkVolumeBackend& backend_;
    const ZkSharedMute* shared_;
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
// the ways out that the main thread cannot take restore the volume with it. It never waits for
// another call of these functions (the main thread may be stuck inside one): while one runs it
// does nothing and returns false, and the volume is left to the next start (see
// GiveBackAbandonedMute).
bool ZK_UnmuteIfMuted();
// The copies of the program share their mute through the file at `path` (empty: this process
// alone, as at start); a damaged file is told of through `report`.
void ZK_ShareMute(const std::string& path, ZkMuteReport report = nullptr);
// Gives back a volume that only copies that no longer run held muted (see GiveBackAbandonedMute).
bool ZK_GiveBackAbandonedMute();

// Makes the process-wide functions use `backend` (nullptr: ALSA again) with nothing remembered.
// The caller keeps the backend alive while it is installed; tests use this for a fake.
void ZK_SetMasterVolumeBackend(ZkVolumeBackend* backend);
