#include "utility/zk_master_volume.h"

#include "utility/zk_shared_mute.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>
#include <mutex>

float ZkMasterVolumeControl::MasterVolume(float value, bool set)
{
    const std::optional<float> before = backend_.ReadVolume();
    if (!before)
        return -1.0f;
    float result = *before;
    // The platform refuses a scalar outside 0..1 (NaN included) and keeps the volume.
    if (set && value >= 0.0f && value <= 1.0f && backend_.WriteVolume(value)) {
        if (const std::optional<float> after = backend_.ReadVolume())
            result = *after;
    }
    return result;
}

bool ZkMasterVolumeControl::MuteSpeakers(bool mute)
{
    if (shared_ != nullptr && (mute ? MuteShared() : UnmuteShared()))
        return true;
    // Another copy of the program (or the user) may have silenced the system already: a volume is
    // remembered only when this mute turns the sound down, so that nothing gives back a silence
    // that someone else made.
    if (mute) {
        if (!haveRemembered_) {
            const float volume = GetMasterVolume();
            if (volume > kSilent) {
                remembered_ = volume;
                haveRemembered_ = true;
            }
        }
        muteOutstanding_ = true;
        if (haveRemembered_)
            MasterVolume(0.0f, true);
        return true;
    }
    if (haveRemembered_)
        MasterVolume(remembered_, true);
    else if (!muteOutstanding_ && GetMasterVolume() <= kSilent)
        MasterVolume(1.0f, true);
    haveRemembered_ = false;
    muteOutstanding_ = false;
    return true;
}

bool ZkMasterVolumeControl::MuteShared()
{
    const ZkMuteHolder self = shared_->Self();
    bool turnDown = false;
    const bool changed = shared_->Change([&](ZkMuteState& state) {
        std::erase(state.holders, self);
        // Another living copy holds the sound muted (and remembers the volume, if it turned it
        // down): this copy joins it, and the sound stays off while either runs.
        if (!state.holders.empty()) {
            if (state.level) {
                state.holders.push_back(self);
                remembered_ = *state.level;
                haveRemembered_ = true;
            }
            return;
        }
        // Copies that no longer run left their volume: this copy takes it over, the sound stays
        // off. Else the volume of now is remembered, unless the sound is off already.
        if (!state.level) {
            if (!haveRemembered_) {
                const float volume = GetMasterVolume();
                if (volume > kSilent)
                    state.level = volume;
            } else {
                state.level = remembered_;
            }
        }
        if (state.level) {
            state.holders.push_back(self);
            remembered_ = *state.level;
            haveRemembered_ = true;
            turnDown = true;
        }
    });
    if (!changed)
        return false;
    // Only once the volume to give back is kept: a copy killed in between leaves nothing lost.
    if (turnDown)
        MasterVolume(0.0f, true);
    muteOutstanding_ = true;
    return true;
}

bool ZkMasterVolumeControl::UnmuteShared()
{
    bool handled = false;
    const bool changed = shared_->Change([&](ZkMuteState& state) {
        std::erase(state.holders, shared_->Self());
        if (!state.holders.empty()) {
            // Another living copy still holds the sound muted: it gives the volume back.
            handled = true;
        } else if (state.level) {
            // This copy was the last that holds it, or the holders no longer run.
            MasterVolume(*state.level, true);
            state.level.reset();
            handled = true;
        }
    });
    // Nothing shared to give back: this copy's own memory decides, as without sharing.
    if (!changed || !handled)
        return false;
    haveRemembered_ = false;
    muteOutstanding_ = false;
    return true;
}

bool ZkMasterVolumeControl::GiveBackAbandonedMute()
{
    if (shared_ == nullptr)
        return false;
    bool given = false;
    shared_->Change([&](ZkMuteState& state) {
        if (state.holders.empty() && state.level) {
            MasterVolume(*state.level, true);
            state.level.reset();
            given = true;
        }
    });
    return given;
}

namespace {

void QuietAlsaErrors(const char*, int, const char*, int, const char*, ...) {}

// One open mixer with the master element found, closed on destruction.
class AlsaMixer
{
public:
    AlsaMixer()
    {
        static std::once_flag silenced;
        std::call_once(silenced, [] { snd_lib_error_set_handler(QuietAlsaErrors); });
        if (snd_mixer_open(&mixer_, 0) < 0) {
            mixer_ = nullptr;
            return;
        }
        if (snd_mixer_attach(mixer_, "default") < 0 || snd_mixer_selem_register(mixer_, nullptr, nullptr) < 0 ||
            snd_mixer_load(mixer_) < 0)
            return;
        for (const char* name : {"Master", "PCM"}) {
            element_ = FindPlaybackElement(name);
            if (element_ && snd_mixer_selem_get_playback_volume_range(element_, &min_, &max_) == 0 && max_ > min_)
                return;
            element_ = nullptr;
        }
    }
    ~AlsaMixer()
    {
        if (mixer_)
            snd_mixer_close(mixer_);
    }
    AlsaMixer(const AlsaMixer&) = delete;
    AlsaMixer& operator=(const AlsaMixer&) = delete;

    std::optional<float> Read() const
    {
        if (!element_)
            return std::nullopt;
        bool any = false;
        long loudest = min_;
        for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
            const auto channel = static_cast<snd_mixer_selem_channel_id_t>(c);
            long raw = 0;
            if (!snd_mixer_selem_has_playback_channel(element_, channel) ||
                snd_mixer_selem_get_playback_volume(element_, channel, &raw) < 0)
                continue;
            loudest = any ? std::max(loudest, raw) : raw;
            any = true;
        }
        if (!any)
            return std::nullopt;
        const double scaled = double(loudest - min_) / double(max_ - min_);
        return static_cast<float>(std::clamp(scaled, 0.0, 1.0));
    }

    bool Write(float volume) const
    {
        if (!element_)
            return false;
        const long raw = min_ + std::lround(double(volume) * double(max_ - min_));
        return snd_mixer_selem_set_playback_volume_all(element_, raw) == 0;
    }

private:
    snd_mixer_elem_t* FindPlaybackElement(const char* name) const
    {
        snd_mixer_selem_id_t* id = nullptr;
        snd_mixer_selem_id_alloca(&id);
        snd_mixer_selem_id_set_index(id, 0);
        snd_mixer_selem_id_set_name(id, name);
        snd_mixer_elem_t* element = snd_mixer_find_selem(mixer_, id);
        return element && snd_mixer_selem_has_playback_volume(element) ? element : nullptr;
    }

    snd_mixer_t* mixer_ = nullptr;
    snd_mixer_elem_t* element_ = nullptr;
    long min_ = 0;
    long max_ = 0;
};

class AlsaVolumeBackend final : public ZkVolumeBackend
{
public:
    std::optional<float> ReadVolume() override { return AlsaMixer().Read(); }
    bool WriteVolume(float volume) override { return AlsaMixer().Write(volume); }
};

struct ProcessVolume
{
    std::unique_ptr<ZkVolumeBackend> alsa = ZK_CreateAlsaVolumeBackend();
    ZkVolumeBackend* backend = alsa.get();
    std::unique_ptr<ZkSharedMute> shared;
    std::unique_ptr<ZkMasterVolumeControl> control = std::make_unique<ZkMasterVolumeControl>(*alsa);

    // A new control over the backend and the sharing in force, with nothing remembered.
    void Renew() { control = std::make_unique<ZkMasterVolumeControl>(*backend, shared.get()); }
};

// Never destroyed: a way out at exit() may still restore the volume after the statics are gone.
ProcessVolume& Process()
{
    static ProcessVolume* process = new ProcessVolume;
    return *process;
}

// The process-wide control is also used off the main thread, by the ways out that the main thread
// cannot take (ZK_UnmuteIfMuted).
std::recursive_mutex& ProcessLock()
{
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

} // namespace

std::unique_ptr<ZkVolumeBackend> ZK_CreateAlsaVolumeBackend()
{
    return std::make_unique<AlsaVolumeBackend>();
}

float ZK_MasterVolume(float value, bool set)
{
    const std::lock_guard lock(ProcessLock());
    return Process().control->MasterVolume(value, set);
}

float ZK_GetMasterVolume()
{
    return ZK_MasterVolume(0.0f, false);
}

bool ZK_MuteSpeakers(bool mute)
{
    const std::lock_guard lock(ProcessLock());
    return Process().control->MuteSpeakers(mute);
}

bool ZK_UnmuteIfMuted()
{
    const std::unique_lock lock(ProcessLock(), std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    if (!Process().control->MuteOutstanding())
        return false;
    Process().control->MuteSpeakers(false);
    return true;
}

void ZK_SetMasterVolumeBackend(ZkVolumeBackend* backend)
{
    const std::lock_guard lock(ProcessLock());
    ProcessVolume& process = Process();
    process.backend = backend ? backend : process.alsa.get();
    process.Renew();
}

void ZK_ShareMute(const std::string& path, ZkMuteReport report)
{
    const std::lock_guard lock(ProcessLock());
    ProcessVolume& process = Process();
    // Set before the first mute: the control in use would keep a pointer to the old one.
    process.control.reset();
    process.shared =
        path.empty() ? nullptr
                     : std::make_unique<ZkSharedMute>(path, ZkSharedMute::ThisProcess(), ZkSharedMute::IsAlive, report);
    process.Renew();
}

bool ZK_GiveBackAbandonedMute()
{
    const std::lock_guard lock(ProcessLock());
    return Process().control->GiveBackAbandonedMute();
}
