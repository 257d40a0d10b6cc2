// The fake mixer of the tests (tests/utility/fake_mixer_plugin.cpp) for every process that runs
// with `home` as its HOME: ALSA's "default" controls become one "Master" volume from 0 to 100 in a
// file, which all those processes share and the test reads and sets.
#pragma once

#include <fstream>
#include <string>

namespace vl::test {

class FakeMixer
{
public:
    // Writes home/.asoundrc; the volume starts at `level`.
    FakeMixer(const std::string& home, int level) : levelFile_(home + "/fake_mixer_volume")
    {
        std::ofstream config(home + "/.asoundrc");
        config << "ctl_type.vlfakemixer { lib \"" << VL_FAKE_MIXER_PLUGIN << "\" }\n"
               << "ctl.!default { type vlfakemixer file \"" << levelFile_ << "\" }\n";
        SetLevel(level);
    }

    // -1 when the file cannot be read.
    int Level() const
    {
        std::ifstream file(levelFile_);
        int level = -1;
        file >> level;
        return file ? level : -1;
    }
    void SetLevel(int level) const { std::ofstream(levelFile_) << level << "\n"; }

private:
    std::string levelFile_;
};

} // namespace vl::test
