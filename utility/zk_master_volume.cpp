#include "utility/zk_master_volume.h"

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
    std::unique_ptr<ZkMasterVolumeControl> control = std::make_unique<ZkMasterVolumeControl>(*alsa);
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
    const std::lock_guard lock(ProcessLock());
    if (!Process().control->MuteOutstanding())
        return false;
    Process().control->MuteSpeakers(false);
    return true;
}

void ZK_SetMasterVolumeBackend(ZkVolumeBackend* backend)
{
    const std::lock_guard lock(ProcessLock());
    ProcessVolume& process = Process();
    process.control = std::make_unique<ZkMasterVolumeControl>(backend ? *backend : *process.alsa);
}
