/*
 * Holds a settings file as ordered sections of ordered key/value pairs, with each value kept raw
 * as written, and supplies the codec that turns typed values into that raw form and back.
 * SectionNamed and SetIn keep two indexes in step with the vectors: sectionIndex_ maps a name to
 * its position in sections, and keyIndex_[n] maps a key to its position in section n's entries.
 * Parse rebuilds everything from file bytes, and Serialize writes it back in insertion order with
 * CRLF line ends. LoadSettingsFile and SaveSettingsFile wrap these with file handling, and
 * TrsStorage uses them to refuse writing over a file it failed to read.
 */
#include "shell/settings_ini.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text_encoding.h"
#include "utility/zk_files.h"

namespace {

// The class library's trim: every character up to and including the blank goes at both ends.
std::string TrimControls(const std::string& text)
{
    // Every byte at or below the blank counts, so tabs and CR go too. Bytes from 0x80 up stay,
    // because of the unsigned cast.
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    return text.substr(begin, end - begin);
}

bool IsQuoted(const std::string& raw)
{
    // Two characters are required, so a lone '"' is not read as a quoted empty text.
    return raw.size() >= 2 && raw.front() == '"' && raw.back() == '"';
}

std::string Unquoted(const std::string& raw)
{
    return IsQuoted(raw) ? raw.substr(1, raw.size() - 2) : raw;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool IsIdentifier(const std::string& name)
{
    if (name.empty())
        return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

bool EqualsNoCase(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

} // namespace

void SettingsIni::Clear()
{
    sections.clear();
    sectionIndex_.clear();
    keyIndex_.clear();
}

std::size_t SettingsIni::SectionNamed(const std::string& name)
{
    // try_emplace stores the next position only for a new name. The section and its empty key
    // index must be appended in the same step, or the indexes would point past the vectors.
    const auto [at, added] = sectionIndex_.try_emplace(name, sections.size());
    if (added) {
        sections.push_back(Section{name, {}});
        keyIndex_.emplace_back();
    }
    return at->second;
}

void SettingsIni::SetIn(std::size_t section, const std::string& key, const std::string& rawValue)
{
    std::vector<Entry>& entries = sections[section].entries;
    // A repeated key overwrites the value and keeps its first position: "a=1", "b=2", "a=3"
    // serialises as a=3 then b=2.
    const auto [at, added] = keyIndex_[section].try_emplace(key, entries.size());
    if (added)
        entries.push_back(Entry{key, rawValue});
    else
        entries[at->second].value = rawValue;
}

void SettingsIni::Parse(const std::string& bytes)
{
    Clear();
    const std::string text = vl::TextOfFile(bytes);

    std::size_t current = 0;
    bool inSection = false;
    size_t start = 0;
    // The <= reads a last line that has no newline. A CRLF yields an empty line between CR and LF,
    // which the empty check then skips.
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // A line that is not UTF-8 comes from an 8-bit Windows file.
        if (!vl::IsValidUtf8(line))
            line = vl::Windows1252ToUtf8(line);
        line = TrimControls(line);
        if (line.empty())
            continue;
        // "[]" opens a section with an empty name.
        if (line.front() == '[' && line.back() == ']') {
            current = SectionNamed(line.substr(1, line.size() - 2));
            inSection = true;
            continue;
        }
        const char first = line.front();
        // Comment lines are dropped, so a load followed by a save does not keep them.
        if (first == '#' || first == '/' || first == ';' || first == '\\')
            continue;
        const size_t equals = line.find('=');
        // Lines before the first header and lines without '=' are dropped. The split is at the
        // first '=', so "a=b=c" gives key a and value "b=c".
        if (equals == std::string::npos || !inSection)
            continue;
        SetIn(current, TrimControls(line.substr(0, equals)), TrimControls(line.substr(equals + 1)));
    }
}

std::string SettingsIni::Serialize() const
{
    std::string out;
    for (const Section& section : sections) {
        // Every section is written, even an empty one, and each is followed by a blank line.
        out += "[" + section.name + "]\r\n";
        for (const Entry& entry : section.entries)
            out += entry.key + "=" + entry.value + "\r\n";
        out += "\r\n";
    }
    return out;
}

const std::string* SettingsIni::Find(const std::string& section, const std::string& key) const
{
    const auto s = sectionIndex_.find(section);
    if (s == sectionIndex_.end())
        return nullptr;
    const auto k = keyIndex_[s->second].find(key);
    if (k == keyIndex_[s->second].end())
        return nullptr;
    // The pointer is valid only until the next Set or Parse, either of which may move the entries.
    return &sections[s->second].entries[k->second].value;
}

void SettingsIni::Set(const std::string& section, const std::string& key, const std::string& rawValue)
{
    SetIn(SectionNamed(section), key, rawValue);
}

std::string EncodeInt(long long value)
{
    return std::to_string(value);
}

std::string EncodeBool(bool value)
{
    return value ? "\"True\"" : "\"False\"";
}

std::string EncodeName(const std::string& name)
{
    return "\"" + name + "\"";
}

std::string EncodeSet(const std::vector<std::string>& members)
{
    std::string joined;
    for (const std::string& member : members)
        joined += (joined.empty() ? "" : ",") + member;
    return "\"[" + joined + "]\"";
}

std::string EncodeText(const std::string& text)
{
    if (text.empty())
        return {};
    bool control = false;
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20)
            control = true;
    if (!control)
        // Always quoted, also a text that itself begins and ends with a double quote: reading
        // removes one pair of quotes, so writing it bare would lose them.
        return "\"" + text + "\"";
    // Texts with control bytes use the text: form, in which '$' escapes: a, $, b, tab, c becomes
    // text:"a$$b$09c".
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "text:\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '$') {
            out += "$$";
        } else if (byte < 0x20) {
            out += '$';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::optional<long long> DecodeInt(const std::string& raw)
{
    const std::string text = TrimControls(Unquoted(raw));
    if (text.empty())
        return std::nullopt;
    // Only an optional sign followed by digits is accepted, after trimming, so "1e3", "0x10" and
    // "1,5" fail. strtoll then reports ERANGE for values beyond long long.
    size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size())
        return std::nullopt;
    for (size_t k = i; k < text.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(text[k])))
            return std::nullopt;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE)
        return std::nullopt;
    return value;
}

std::optional<bool> DecodeBool(const std::string& raw)
{
    // Quotes are optional and case is ignored: True, "true" and TRUE all give true, while 1 or yes
    // is unreadable.
    const std::string name = Unquoted(raw);
    if (EqualsNoCase(name, "True"))
        return true;
    if (EqualsNoCase(name, "False"))
        return false;
    return std::nullopt;
}

std::optional<std::string> DecodeName(const std::string& raw)
{
    const std::string name = Unquoted(raw);
    if (!IsIdentifier(name))
        return std::nullopt;
    return name;
}

std::optional<std::vector<std::string>> DecodeSet(const std::string& raw)
{
    const std::string text = Unquoted(raw);
    if (text.size() < 2 || text.front() != '[' || text.back() != ']')
        return std::nullopt;
    std::vector<std::string> members;
    const std::string inner = text.substr(1, text.size() - 2);
    // "[]" and "[ ]" give an empty set. Otherwise every trimmed member must be an identifier, so
    // "[a,,b]" fails.
    if (TrimControls(inner).empty())
        return members;
    std::stringstream parts(inner);
    std::string member;
    while (std::getline(parts, member, ',')) {
        member = TrimControls(member);
        if (!IsIdentifier(member))
            return std::nullopt;
        members.push_back(member);
    }
    return members;
}

std::optional<std::string> DecodeText(const std::string& raw)
{
    static const std::string prefix = "text:\"";
    // Any value not in the text form is read as plain, with one pair of outer quotes removed; this
    // branch never fails.
    if (raw.compare(0, prefix.size(), prefix) != 0)
        return Unquoted(raw);
    // A value cut off before its closing quote (a hand edit, a truncated file) loads what it
    // decodes up to the cut, so the next save writes it once, not wrapped in a second text form.
    const bool closed = raw.size() > prefix.size() && raw.back() == '"';
    const std::string body = raw.substr(prefix.size(), raw.size() - prefix.size() - (closed ? 1 : 0));
    std::string out;
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '$') {
            out += body[i];
            continue;
        }
        if (i + 1 < body.size() && body[i + 1] == '$') {
            out += '$';
            ++i;
            continue;
        }
        // Each escape needs two hex digits inside the body. The cut value text:"ab$0 decodes to
        // "ab".
        const int high = i + 2 < body.size() ? HexDigit(body[i + 1]) : -1;
        const int low = i + 2 < body.size() ? HexDigit(body[i + 2]) : -1;
        if (high < 0 || low < 0) {
            if (closed)
                return std::nullopt;
            break; // the cut
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

bool LoadSettingsFile(const std::string& path, SettingsIni& ini, std::string* error)
{
    // The ini is cleared first, so a missing or failed file leaves it empty.
    ini.Clear();
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    if (error)
        error->clear();
    // A FIFO in the file's place would otherwise wait for a writer for ever.
    const int fd = ZK_OpenRegularFile(path);
    if (fd < 0) {
        // A missing file returns false and leaves the error empty, which TrsStorage::Load takes as
        // no file to protect.
        if (errno == ENOENT)
            return false;
        return fail(errno == EINVAL ? std::string("not a regular file") : std::strerror(errno));
    }
    struct stat info
    {};
    std::string bytes;
    if (::fstat(fd, &info) == 0)
        bytes.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // errno is saved before close, which may change it.
            const int readError = errno;
            ::close(fd);
            return fail(std::strerror(readError));
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    ini.Parse(bytes);
    return true;
}

namespace {

// The file a save replaces: the end of a chain of symbolic links (a link whose target is missing
// names the file to create), so that the link itself stays in place.
bool ResolveLinks(std::string& path, int& error)
{
    // After 40 hops the chain is treated as a loop and ELOOP is reported.
    for (int hops = 0; hops < 40; ++hops) {
        std::string target(4096, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0)
            return true; // not a link, or nothing there yet
        target.resize(static_cast<size_t>(n));
        // A relative target is resolved against the link's folder: a/x.ini linking to ../y.ini
        // becomes a/../y.ini.
        if (target.empty() || target.front() != '/') {
            const size_t slash = path.rfind('/');
            target = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
        path = target;
    }
    error = ELOOP;
    return false;
}

} // namespace

std::string SaveSettingsFile(const std::string& path, const SettingsIni& ini)
{
    std::string file = path;
    int linkError = 0;
    if (!ResolveLinks(file, linkError))
        return path + ": " + std::strerror(linkError);
    // The rename would replace a file that the user may not write (a read-only settings file).
    if (::access(file.c_str(), F_OK) == 0 && ::access(file.c_str(), W_OK) != 0)
        return path + ": " + std::strerror(errno);
    // Owner-only: the settings may hold a passphrase.
    if (const int error = ZK_WriteFileAtomically(file, ini.Serialize(), S_IRUSR | S_IWUSR))
        return path + ": " + std::strerror(error);
    // An empty string means the save succeeded.
    return {};
}

bool TrsStorage::Load()
{
    SettingsIni read;
    // Reading into a local leaves the tree as it was when the load fails.
    if (!LoadSettingsFile(fileName, read, &loadError)) {
        // Only a failure with a message marks the file; a file that does not exist yet may still
        // be created by Save.
        if (!loadError.empty())
            unreadFiles_.insert(fileName);
        return false;
    }
    tree = std::move(read);
    return true;
}

std::string TrsStorage::Save() const
{
    // Once a file is marked, every later Save returns this message instead of writing.
    if (unreadFiles_.count(fileName))
        return fileName + ": could not be read, so it is not written over";
    return SaveSettingsFile(fileName, tree);
}
