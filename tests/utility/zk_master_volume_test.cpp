#include "utility/zk_master_volume.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// A mixer in memory: `readable` false stands for a machine without an output device.
class FakeVolume : public ZkVolumeBackend
{
public:
    explicit FakeVolume(float start) : volume(start) {}
    std::optional<float> ReadVolume() override
    {
        if (!readable)
            return std::nullopt;
        return volume;
    }
    bool WriteVolume(float value) override
    {
        writes.push_back(value);
        if (!readable || failWrites)
            return false;
        volume = value;
        return true;
    }

    float volume;
    bool readable = true;
    bool failWrites = false;
    std::vector<float> writes;
};

TEST(MasterVolume, ReadSetAndFailures)
{
    FakeVolume fake(0.5f);
    ZkMasterVolumeControl control(fake);
    EXPECT_FLOAT_EQ(control.GetMasterVolume(), 0.5f);
    EXPECT_FLOAT_EQ(control.MasterVolume(0.25f, true), 0.25f);
    EXPECT_FLOAT_EQ(control.MasterVolume(1.5f, true), 0.25f); // refused, as the platform does
    EXPECT_FLOAT_EQ(control.MasterVolume(-0.1f, true), 0.25f);
    EXPECT_EQ(fake.writes, std::vector<float>{0.25f});
    fake.failWrites = true;
    EXPECT_FLOAT_EQ(control.MasterVolume(0.75f, true), 0.25f); // the value last read
    fake.readable = false;
    EXPECT_FLOAT_EQ(control.GetMasterVolume(), -1.0f);
    EXPECT_FLOAT_EQ(control.MasterVolume(0.75f, true), -1.0f);
}

TEST(MuteSpeakers, SecondMuteKeepsTheFirstVolume)
{
    FakeVolume fake(0.6f);
    ZkMasterVolumeControl control(fake);
    EXPECT_TRUE(control.MuteSpeakers(true));
    EXPECT_FLOAT_EQ(fake.volume, 0.0f);
    EXPECT_TRUE(control.MuteSpeakers(true));
    EXPECT_TRUE(control.MuteSpeakers(false));
    EXPECT_FLOAT_EQ(fake.volume, 0.6f);
    // The memory is gone after an unmute: the next mute remembers afresh.
    fake.volume = 0.3f;
    control.MuteSpeakers(true);
    control.MuteSpeakers(false);
    EXPECT_FLOAT_EQ(fake.volume, 0.3f);
}

TEST(MuteSpeakers, UnmuteWithoutMemory)
{
    FakeVolume silent(0.0f);
    ZkMasterVolumeControl silentControl(silent);
    silentControl.MuteSpeakers(false);
    EXPECT_FLOAT_EQ(silent.volume, 1.0f);

    FakeVolume audible(0.5f);
    ZkMasterVolumeControl audibleControl(audible);
    audibleControl.MuteSpeakers(false);
    EXPECT_FLOAT_EQ(audible.volume, 0.5f);
    EXPECT_TRUE(audible.writes.empty());
}

TEST(MuteSpeakers, AMuteThatFindsSilenceLeavesItAlone)
{
    // A system that was silent before the mute stays silent after it; it does not jump to full.
    FakeVolume fake(0.0f);
    ZkMasterVolumeControl control(fake);
    control.MuteSpeakers(true);
    EXPECT_FALSE(control.HasRememberedVolume());
    control.MuteSpeakers(false);
    EXPECT_FLOAT_EQ(fake.volume, 0.0f);
    EXPECT_TRUE(fake.writes.empty());
    // The mute is over, so a second unmute applies the rule for no mute.
    control.MuteSpeakers(false);
    EXPECT_FLOAT_EQ(fake.volume, 1.0f);
}

TEST(MuteSpeakers, TwoCopiesOverOneMixerGiveBackTheFirstVolumeInEitherOrder)
{
    // The second copy starts while the first holds the sound muted: it finds silence, which it
    // did not make, and must neither keep the sound silent after both nor sound it meanwhile.
    for (const bool firstEndsFirst : {true, false}) {
        FakeVolume mixer(0.6f);
        ZkMasterVolumeControl first(mixer);
        ZkMasterVolumeControl second(mixer);
        first.MuteSpeakers(true);
        second.MuteSpeakers(true);
        EXPECT_FALSE(second.HasRememberedVolume());
        ZkMasterVolumeControl& earlier = firstEndsFirst ? first : second;
        ZkMasterVolumeControl& later = firstEndsFirst ? second : first;
        earlier.MuteSpeakers(false);
        EXPECT_FLOAT_EQ(mixer.volume, firstEndsFirst ? 0.6f : 0.0f) << firstEndsFirst;
        later.MuteSpeakers(false);
        EXPECT_FLOAT_EQ(mixer.volume, 0.6f) << firstEndsFirst;
        EXPECT_EQ(mixer.writes, (std::vector<float>{0.0f, 0.6f})) << firstEndsFirst;
    }
}

TEST(MuteSpeakers, NoDeviceFailsQuietly)
{
    FakeVolume fake(0.4f);
    fake.readable = false;
    ZkMasterVolumeControl control(fake);
    EXPECT_TRUE(control.MuteSpeakers(true));
    EXPECT_TRUE(control.MuteSpeakers(false));
    EXPECT_TRUE(control.MuteSpeakers(false));     // no mute: tries full volume
    EXPECT_EQ(fake.writes, std::vector<float>{}); // every set stops at the failed read
    // A device that appears before the unmute: the mute changed nothing, so nothing is given back.
    control.MuteSpeakers(true);
    fake.readable = true;
    fake.volume = 0.0f;
    control.MuteSpeakers(false);
    EXPECT_FLOAT_EQ(fake.volume, 0.0f);
}

TEST(MuteSpeakers, ProcessWideFunctionsUseTheInstalledBackend)
{
    FakeVolume fake(0.7f);
    ZK_SetMasterVolumeBackend(&fake);
    EXPECT_FLOAT_EQ(ZK_GetMasterVolume(), 0.7f);
    ZK_MuteSpeakers(true);
    EXPECT_FLOAT_EQ(ZK_GetMasterVolume(), 0.0f);
    ZK_MuteSpeakers(false);
    EXPECT_FLOAT_EQ(ZK_MasterVolume(0.0f, false), 0.7f);
    ZK_SetMasterVolumeBackend(nullptr);
}

TEST(AlsaVolume, ReadsOrFailsWithoutNoise)
{
    // Only reads: a test must not change the machine's volume.
    testing::internal::CaptureStderr();
    const auto alsa = ZK_CreateAlsaVolumeBackend();
    const std::optional<float> volume = alsa->ReadVolume();
    const std::string noise = testing::internal::GetCapturedStderr();
    if (volume) {
        EXPECT_GE(*volume, 0.0f);
        EXPECT_LE(*volume, 1.0f);
    } else {
        EXPECT_EQ(noise, "");
    }
    const float global = ZK_GetMasterVolume();
    EXPECT_TRUE(global == -1.0f || (global >= 0.0f && global <= 1.0f));
}

} // namespace
