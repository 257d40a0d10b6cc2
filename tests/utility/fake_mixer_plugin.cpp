// A mixer for tests that several processes share: an ALSA control plugin with one element,
// "Master Playback Volume" (two channels, 0 to 100), whose value lives in a file, so that the real
// program's ALSA code reads and sets it and every process sees the others' changes. A test points
// ALSA at it with an .asoundrc (see fake_mixer.h):
//
//     ctl_type.vlfakemixer { lib "/path/to/libasound_module_ctl_vlfakemixer.so" }
//     ctl.!default { type vlfakemixer file "/path/to/volume" }
//
// The file holds the volume as a whole number from 0 to 100; a missing file reads as 100.
#include <alsa/asoundlib.h>
#include <alsa/control_external.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char* kElement = "Master Playback Volume";
constexpr long kMaximum = 100;

struct FakeMixer
{
    snd_ctl_ext_t ext{};
    std::string file;
    int pipe[2] = {-1, -1}; // poll descriptor that never becomes readable: no events
};

FakeMixer* Of(snd_ctl_ext_t* ext)
{
    return static_cast<FakeMixer*>(ext->private_data);
}

long ReadLevel(const FakeMixer& mixer)
{
    FILE* file = std::fopen(mixer.file.c_str(), "r");
    if (file == nullptr)
        return kMaximum;
    long level = kMaximum;
    if (std::fscanf(file, "%ld", &level) != 1)
        level = kMaximum;
    std::fclose(file);
    return level < 0 ? 0 : level > kMaximum ? kMaximum : level;
}

// Written whole and renamed into place: a reader never sees half a number.
bool WriteLevel(const FakeMixer& mixer, long level)
{
    const std::string temporary = mixer.file + ".new." + std::to_string(getpid());
    FILE* file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr)
        return false;
    std::fprintf(file, "%ld\n", level);
    const bool written = std::fclose(file) == 0;
    return written && std::rename(temporary.c_str(), mixer.file.c_str()) == 0;
}

void Close(snd_ctl_ext_t* ext)
{
    FakeMixer* mixer = Of(ext);
    close(mixer->pipe[0]);
    close(mixer->pipe[1]);
    delete mixer;
}

int ElementCount(snd_ctl_ext_t*)
{
    return 1;
}

int ElementList(snd_ctl_ext_t*, unsigned int offset, snd_ctl_elem_id_t* id)
{
    if (offset != 0)
        return -EINVAL;
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, kElement);
    return 0;
}

snd_ctl_ext_key_t FindElement(snd_ctl_ext_t*, const snd_ctl_elem_id_t* id)
{
    return std::strcmp(snd_ctl_elem_id_get_name(id), kElement) == 0 ? 0 : SND_CTL_EXT_KEY_NOT_FOUND;
}

int GetAttribute(snd_ctl_ext_t*, snd_ctl_ext_key_t key, int* type, unsigned int* access, unsigned int* count)
{
    if (key != 0)
        return -EINVAL;
    *type = SND_CTL_ELEM_TYPE_INTEGER;
    *access = SND_CTL_EXT_ACCESS_READWRITE;
    *count = 2;
    return 0;
}

int GetIntegerInfo(snd_ctl_ext_t*, snd_ctl_ext_key_t key, long* minimum, long* maximum, long* step)
{
    if (key != 0)
        return -EINVAL;
    *minimum = 0;
    *maximum = kMaximum;
    *step = 1;
    return 0;
}

int ReadInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value)
{
    if (key != 0)
        return -EINVAL;
    value[0] = value[1] = ReadLevel(*Of(ext));
    return 0;
}

int WriteInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value)
{
    if (key != 0)
        return -EINVAL;
    const long level = value[0] > value[1] ? value[0] : value[1];
    if (level == ReadLevel(*Of(ext)))
        return 0;
    return WriteLevel(*Of(ext), level) ? 1 : -EIO;
}

int ReadEvent(snd_ctl_ext_t*, snd_ctl_elem_id_t*, unsigned int*)
{
    return -EAGAIN;
}

const snd_ctl_ext_callback_t kCallbacks = [] {
    snd_ctl_ext_callback_t callbacks{};
    callbacks.close = Close;
    callbacks.elem_count = ElementCount;
    callbacks.elem_list = ElementList;
    callbacks.find_elem = FindElement;
    callbacks.get_attribute = GetAttribute;
    callbacks.get_integer_info = GetIntegerInfo;
    callbacks.read_integer = ReadInteger;
    callbacks.write_integer = WriteInteger;
    callbacks.read_event = ReadEvent;
    return callbacks;
}();

} // namespace

extern "C" {

SND_CTL_PLUGIN_DEFINE_FUNC(vlfakemixer)
{
    (void)root;
    const char* file = nullptr;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t* entry = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(entry, &id) < 0)
            continue;
        if (std::strcmp(id, "file") == 0 && snd_config_get_string(entry, &file) < 0)
            return -EINVAL;
    }
    if (file == nullptr)
        return -EINVAL;
    auto* mixer = new FakeMixer;
    mixer->file = file;
    if (pipe2(mixer->pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        delete mixer;
        return -errno;
    }
    snd_ctl_ext_t& ext = mixer->ext;
    ext.version = SND_CTL_EXT_VERSION;
    ext.card_idx = 0;
    std::strcpy(ext.id, "VlFake");
    std::strcpy(ext.driver, "VlFake");
    std::strcpy(ext.name, "Fake mixer");
    std::strcpy(ext.longname, "Vistaloom test mixer");
    std::strcpy(ext.mixername, "Fake mixer");
    ext.poll_fd = mixer->pipe[0];
    ext.callback = &kCallbacks;
    ext.private_data = mixer;
    const int created = snd_ctl_ext_create(&ext, name, mode);
    if (created < 0) {
        close(mixer->pipe[0]);
        close(mixer->pipe[1]);
        delete mixer;
        return created;
    }
    *handlep = ext.handle;
    return 0;
}

SND_CTL_PLUGIN_SYMBOL(vlfakemixer)
}
