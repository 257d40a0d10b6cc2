// libFuzzer target of the settings file reader: any bytes parse, what was read writes back and
// reads again to the same tree, and every value decodes without fault; a broken invariant aborts.
#include <cstdint>
#include <string>

#include "shell/settings_ini.h"
#include "tests/support/fuzz_require.h"

using vl::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    SettingsIni ini;
    ini.Parse(std::string(reinterpret_cast<const char*>(data), size));
    for (const SettingsIni::Section& section : ini.Sections()) {
        for (const SettingsIni::Entry& entry : section.entries) {
            Require(ini.Find(section.name, entry.key) == &entry.value, "every key is found where it stands");
            DecodeInt(entry.value);
            DecodeBool(entry.value);
            DecodeName(entry.value);
            DecodeSet(entry.value);
            // A decoded text encodes into a form that decodes to it again.
            if (const auto text = DecodeText(entry.value))
                Require(DecodeText(EncodeText(*text)) == *text, "text round trip");
        }
    }
    // The written file reads back to itself (the first parse already normalised trims and repeats).
    const std::string written = ini.Serialize();
    SettingsIni again;
    again.Parse(written);
    Require(again.Serialize() == written, "write-back is stable");
    return 0;
}
