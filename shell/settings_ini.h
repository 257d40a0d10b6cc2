// The settings file: an INI text of sections and "key=value" lines, read whole into memory and
// written whole. Values are kept as the file spells them, so sections and keys that the program
// does not know are written back unchanged. Qt-free.
//
// Value forms: integers in decimal; booleans and enumerations by name in double quotes ("True");
// sets as "[fsBold,fsItalic]" in double quotes; texts in double quotes, or nothing for an empty
// text; a text with characters below 0x20 as text:"..." with "$" doubled and each such character
// as "$" and two hexadecimal digits.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class SettingsIni
{
public:
    struct Entry
    {
        std::string key;
        std::string value; // raw, as in the file
    };
    struct Section
    {
        std::string name;
        std::vector<Entry> entries;
    };

    // Replaces the tree with the file's content: 8-bit text (UTF-8, else Windows-1252), or UTF-8,
    // UTF-16 or UTF-32 with a byte-order mark. A repeated section continues the first one; a
    // repeated key keeps its first place and its last value. Linear in the file's size: sections
    // and keys are looked up through indexes, never by a search of the list.
    void Parse(const std::string& bytes);
    // The tree as file bytes (UTF-8), each line ended by CR LF, an empty line after each section.
    std::string Serialize() const;

    void Clear();
    const std::vector<Section>& Sections() const { return sections; }
    const std::string* Find(const std::string& section, const std::string& key) const;
    // Replaces a key's raw value or appends the key (and the section) when missing.
    void Set(const std::string& section, const std::string& key, const std::string& rawValue);

private:
    // The section's position, appending it when missing.
    std::size_t SectionNamed(const std::string& name);
    void SetIn(std::size_t section, const std::string& key, const std::string& rawValue);

    std::vector<Section> sections;
    std::unordered_map<std::string, std::size_t> sectionIndex_;
    // Per section (same order as `sections`): key -> position in its entries.
    std::vector<std::unordered_map<std::string, std::size_t>> keyIndex_;
};

// Encoding of single values.
std::string EncodeInt(long long value);
std::string EncodeBool(bool value);
std::string EncodeName(const std::string& name);                // "fpDefault"
std::string EncodeSet(const std::vector<std::string>& members); // "[fsBold,fsItalic]"
std::string EncodeText(const std::string& text);

// Decoding; nullopt for a value that cannot be read as that kind.
std::optional<long long> DecodeInt(const std::string& raw);
std::optional<bool> DecodeBool(const std::string& raw);
std::optional<std::string> DecodeName(const std::string& raw);
std::optional<std::vector<std::string>> DecodeSet(const std::string& raw);
std::optional<std::string> DecodeText(const std::string& raw);

// The file as a whole. False with an empty tree when it was not read: `error` stays empty for a
// missing file and says why for one that exists but cannot be read (no permission, a read error,
// or not a regular file: a FIFO, a device or a folder is never opened for reading, which could
// block for ever).
bool LoadSettingsFile(const std::string& path, SettingsIni& ini, std::string* error = nullptr);
// Writes a new file beside the old one (readable by its owner only) and renames it into place,
// so a failed save never leaves a truncated file. A symbolic link is followed: the file it points
// to is the one replaced, and the link stays. A file that the user may not write is not replaced.
// Returns an error text, empty on success.
std::string SaveSettingsFile(const std::string& path, const SettingsIni& ini);

// The settings storage back end: the in-memory tree of the whole file together with the file it
// belongs to. The main window holds one for the whole run; backup and restore point it at another
// file for one save or load and then point it back.
class TrsStorage
{
public:
    std::string fileName;
    SettingsIni tree;
    // Why the last Load could not read a file that exists; empty after a read or a missing file.
    std::string loadError;

    // Reads the whole file into the tree. A file that cannot be read leaves the tree as it was
    // (empty at the first start), so nothing that was read before is lost by a later save.
    bool Load();
    // Writes the whole tree; an error text, empty on success. A file that exists but could not
    // be read in this run is never written over: it would lose whatever it holds.
    std::string Save() const;

private:
    std::set<std::string> unreadFiles_;
};
