#include "tests/support/fake_mixer.h"
#include "tests/support/temp_folder.h"
#include "utility/zk_master_volume.h"
#include "utility/zk_shared_mute.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Copies of the program in one test: each a control with a holder of its own over one record file,
// the ones in `gone` counting as no longer running (killed).
struct SharedCopies
{
    explicit SharedCopies(ZkVolumeBackend& mixer) : mixer(mixer) {}
    ZkMasterVolumeControl& Copy(pid_t id)
    {
        if (!copies[id]) {
            shares[id] = std::make_unique<ZkSharedMute>(
                folder.Path() + "/mute", ZkMuteHolder{id, 1},
                [this](const ZkMuteHolder& holder) { return holder.started == 1 && !gone.count(holder.pid); });
            copies[id] = std::make_unique<ZkMasterVolumeControl>(mixer, shares[id].get());
        }
        return *copies[id];
    }
    ZkVolumeBackend& mixer;
    vl::test::TempFolder folder;
    std::set<pid_t> gone;
    std::map<pid_t, std::unique_ptr<ZkSharedMute>> shares;
    std::map<pid_t, std::unique_ptr<ZkMasterVolumeControl>> copies;
};

TEST(SharedMute, OneCopyMutesAndUnmutesAsWithoutSharing)
{
    // Every sequence of one copy's mutes and unmutes, on an audible, a silent and an unreadable
    // system, writes the same volumes with a shared mute as without one.
    struct Start
    {
        float volume;
        bool readable;
    };
    for (const Start start : {Start{0.6f, true}, Start{0.0f, true}, Start{0.5f, false}}) {
        for (unsigned sequence = 0; sequence < 64; ++sequence) {
            FakeVolume alone(start.volume), shared(start.volume);
            alone.readable = shared.readable = start.readable;
            ZkMasterVolumeControl aloneControl(alone);
            SharedCopies copies(shared);
            for (int step = 0; step < 6; ++step) {
                const bool mute = (sequence >> step) & 1;
                aloneControl.MuteSpeakers(mute);
                copies.Copy(1).MuteSpeakers(mute);
            }
            EXPECT_EQ(alone.writes, shared.writes) << start.volume << " " << sequence;
        }
    }
}

TEST(SharedMute, TheSoundComesBackOnceNoLivingCopyHoldsItMuted)
{
    // Copy 1 mutes an audible system, copy 2 mutes after it; each step then ends, kills or starts
    // a copy, and the volume after each step is as expected.
    enum class Act { End, Kill, Start, Mute };
    struct Step
    {
        Act act;
        pid_t copy;
        float volumeAfter;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"the first ends first", {{Act::End, 1, 0.0f}, {Act::End, 2, 0.6f}}},
        {"the second ends first", {{Act::End, 2, 0.0f}, {Act::End, 1, 0.6f}}},
        {"the first is killed, the second ends", {{Act::Kill, 1, 0.0f}, {Act::End, 2, 0.6f}}},
        {"the second is killed, the first ends", {{Act::Kill, 2, 0.0f}, {Act::End, 1, 0.6f}}},
        {"both killed, a start gives it back", {{Act::Kill, 1, 0.0f}, {Act::Kill, 2, 0.0f}, {Act::Start, 3, 0.6f}}},
        {"a start while the second runs changes nothing",
         {{Act::Kill, 1, 0.0f}, {Act::Start, 3, 0.0f}, {Act::End, 2, 0.6f}}},
        {"both killed, a new copy mutes and ends",
         {{Act::Kill, 1, 0.0f}, {Act::Kill, 2, 0.0f}, {Act::Mute, 3, 0.0f}, {Act::End, 3, 0.6f}}},
    };
    for (const Case& c : cases) {
        FakeVolume mixer(0.6f);
        SharedCopies copies(mixer);
        copies.Copy(1).MuteSpeakers(true);
        copies.Copy(2).MuteSpeakers(true);
        EXPECT_FLOAT_EQ(mixer.volume, 0.0f) << c.name;
        for (const Step& step : c.steps) {
            switch (step.act) {
            case Act::End:
                copies.Copy(step.copy).MuteSpeakers(false);
                break;
            case Act::Kill:
                copies.gone.insert(step.copy);
                break;
            case Act::Start:
                copies.Copy(step.copy).GiveBackAbandonedMute();
                break;
            case Act::Mute:
                copies.Copy(step.copy).MuteSpeakers(true);
                break;
            }
            EXPECT_FLOAT_EQ(mixer.volume, step.volumeAfter) << c.name;
        }
    }
}

std::string ReadText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(SharedMute, AHolderCountsAsAliveOnlyWhileItsOwnProcessRuns)
{
    // The real check: a pid that another process took over since (the own pid with another start
    // time), one whose start could not be read (0, as a copy writes when /proc is unreadable)
    // while the pid's process of now can be, and a pid that ended are not alive.
    const ZkMuteHolder self = ZkSharedMute::ThisProcess();
    ASSERT_NE(self.started, 0u);
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    struct Case
    {
        const char* name;
        ZkMuteHolder holder;
        bool alive;
    };
    for (const Case& c :
         {Case{"this process", self, true}, Case{"its pid, started later", {self.pid, self.started + 1}, false},
          Case{"its pid, started earlier", {self.pid, self.started - 1}, false},
          Case{"its pid, start unknown", {self.pid, 0}, false}, Case{"init, start unknown", {1, 0}, false},
          Case{"a process that ended", {ended, self.started}, false}})
        EXPECT_EQ(ZkSharedMute::IsAlive(c.holder), c.alive) << c.name;

    // A holder line with start 0 of a process that runs for good no longer keeps the sound down.
    vl::test::TempFolder folder;
    const std::string path = folder.Write("mute", "level 500000\nholder 1 0\n");
    FakeVolume mixer(0.0f);
    const ZkSharedMute shared(path);
    ZkMasterVolumeControl control(mixer, &shared);
    EXPECT_TRUE(control.GiveBackAbandonedMute());
    EXPECT_FLOAT_EQ(mixer.volume, 0.5f);
    EXPECT_EQ(ReadText(path), "");
}

TEST(SharedMute, TheFileIsPrivateAndALargeOneIsStartedAfresh)
{
    vl::test::TempFolder folder;
    // One made before with a wider mode.
    const std::string path = folder.Write("mute", "level 500000\n");
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    const ZkMuteHolder self = ZkSharedMute::ThisProcess();
    static std::vector<std::string> reports;
    const ZkSharedMute shared(path, self, ZkSharedMute::IsAlive, [](const char* line) { reports.emplace_back(line); });
    std::optional<float> level;
    ASSERT_TRUE(shared.Change([&](ZkMuteState& state) { level = state.level; }));
    EXPECT_FLOAT_EQ(level.value_or(-1.0f), 0.5f);
    struct stat st
    {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(reports.empty());

    // Larger than any list of holders (a sparse gigabyte): read no further than the limit,
    // reported, and what the change leaves is written over it.
    ASSERT_EQ(truncate(path.c_str(), off_t(1) << 30), 0);
    bool ranOnEmpty = false;
    ASSERT_TRUE(shared.Change([&](ZkMuteState& state) {
        ranOnEmpty = !state.level && state.holders.empty();
        state.level = 0.25f;
        state.holders.push_back(self);
    }));
    EXPECT_TRUE(ranOnEmpty);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Shared mute file " + path + " is larger than " + std::to_string(ZkMuteState::kMaxFileBytes) +
                              " bytes: started afresh");
    EXPECT_EQ(ReadText(path),
              "level 250000\nholder " + std::to_string(self.pid) + " " + std::to_string(self.started) + "\n");
}

// A mixer whose reads can be held, as a mixer that hangs holds the thread that asks.
class HeldVolume : public FakeVolume
{
public:
    using FakeVolume::FakeVolume;
    std::optional<float> ReadVolume() override
    {
        std::unique_lock lock(mutex);
        inside = true;
        changed.notify_all();
        changed.wait(lock, [this] { return !held; });
        inside = false;
        return FakeVolume::ReadVolume();
    }
    void Hold()
    {
        const std::lock_guard lock(mutex);
        held = true;
    }
    bool WaitInside()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [this] { return inside; });
    }
    void Release()
    {
        const std::lock_guard lock(mutex);
        held = false;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool inside = false;
};

TEST(MuteSpeakers, AWayOutNeverWaitsForAVolumeCallInProgress)
{
    // The main thread is stuck inside a volume call (the mixer hangs) when a way out on another
    // thread wants the volume back: it does not wait; once the call is over it gives it back.
    HeldVolume mixer(0.6f);
    ZK_SetMasterVolumeBackend(&mixer);
    ZK_MuteSpeakers(true);
    mixer.Hold();
    std::thread stuck([] { ZK_GetMasterVolume(); });
    ASSERT_TRUE(mixer.WaitInside());
    auto wayOut = std::async(std::launch::async, [] { return ZK_UnmuteIfMuted(); });
    const bool returned = wayOut.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    mixer.Release();
    stuck.join();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(wayOut.get());
    EXPECT_FLOAT_EQ(mixer.volume, 0.0f);
    EXPECT_TRUE(ZK_UnmuteIfMuted());
    EXPECT_FLOAT_EQ(mixer.volume, 0.6f);
    ZK_SetMasterVolumeBackend(nullptr);
}

TEST(AlsaVolume, TheFakeMixerIsReadAndSetThroughAlsa)
{
    // The mixer that the program tests share between processes, through the real ALSA code.
    vl::test::TempFolder home;
    const vl::test::ScopedEnv homeVariable("HOME", home.Path());
    const vl::test::FakeMixer mixer(home.Path(), 60);
    // ALSA keeps the configuration it read first (without this HOME's .asoundrc).
    snd_config_update_free_global();
    const auto alsa = ZK_CreateAlsaVolumeBackend();
    ASSERT_TRUE(alsa->ReadVolume().has_value());
    EXPECT_FLOAT_EQ(*alsa->ReadVolume(), 0.6f);
    EXPECT_TRUE(alsa->WriteVolume(0.25f));
    EXPECT_EQ(mixer.Level(), 25);
    mixer.SetLevel(80);
    EXPECT_FLOAT_EQ(*alsa->ReadVolume(), 0.8f);
}

} // namespace
