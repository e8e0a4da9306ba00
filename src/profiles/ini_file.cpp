/*
 * Reads and writes keys of an INI file, re-reading the whole file on every call. The text is split
 * into lines, the section and key are located by Find, and for a write the line list is edited and
 * written back. Parse records the byte-order mark, the line-end style and whether the text ended
 * with a break, and Serialise restores them, so untouched lines come back as they were. Writes go
 * to a synced temporary file beside the target, which then replaces it. Read failures fall back to
 * the default; write failures throw MediaError.
 */
#include "profiles/ini_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "media/file_contents.h"
#include "media/media_error.h"
#include "media/value_text.h"
#include "profiles/ini_lines.h"

namespace quillo::profiles {

namespace {

struct Document {
    bool byteOrderMark = false;
    std::string lineEnd = "\n";
    bool finalLineEnd = true;
    std::vector<std::string> lines;
};

// Only the first line break decides the line end, and a trailing '\r' is stripped from every line,
// so mixed endings are all written back in the first line's style. Example: "a=1\r\nb=2" gives
// lineEnd "\r\n", finalLineEnd false and the lines {"a=1", "b=2"}. Empty content gives no lines.
Document Parse(std::string_view content) {
    Document document;
    if (content.starts_with(ByteOrderMark)) {
        document.byteOrderMark = true;
        content.remove_prefix(ByteOrderMark.size());
    }
    const std::size_t firstBreak = content.find('\n');
    if (firstBreak != std::string_view::npos && firstBreak > 0 && content[firstBreak - 1] == '\r') {
        document.lineEnd = "\r\n";
    }
    document.finalLineEnd = content.empty() || content.back() == '\n';
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? content.size() : end + 1;
        if (end == std::string_view::npos) {
            end = content.size();
        }
        std::string_view text = content.substr(start, end - start);
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
        }
        document.lines.emplace_back(text);
        start = next;
    }
    return document;
}

// A line end follows each line except the last one when the source lacked a final break; an empty
// document yields only the byte-order mark, if there was one.
std::string Serialise(const Document& document) {
    std::string text;
    if (document.byteOrderMark) {
        text += ByteOrderMark;
    }
    for (std::size_t i = 0; i < document.lines.size(); ++i) {
        text += document.lines[i];
        if (i + 1 < document.lines.size() || document.finalLineEnd) {
            text += document.lineEnd;
        }
    }
    return text;
}

struct Location {
    std::optional<std::size_t> header;  // line of the section header
    std::optional<std::size_t> key;     // line of the key inside that section
    std::size_t lastContent = 0;        // last non-blank line of the section
};

// Section and key names match case-insensitively. The scan stops at the next header after the
// section, so a later section with the same name is ignored. lastContent starts at the header, so
// a key added to an empty section goes right after it. An empty key locates only the header.
Location Find(const std::vector<std::string>& lines, std::string_view section,
              std::string_view key) {
    Location location;
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const auto name = SectionName(lines[i])) {
            if (inSection) {
                break;  // only the first section of that name counts
            }
            if (media::EqualsIgnoreCase(*name, section)) {
                inSection = true;
                location.header = i;
                location.lastContent = i;
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (!media::Trim(lines[i]).empty()) {
            location.lastContent = i;
        }
        // Once set, location.key is kept, so the first matching key in the section is the one read
        // and rewritten.
        if (!location.key && !key.empty()) {
            if (const auto found = KeyOf(lines[i]);
                found && media::EqualsIgnoreCase(found->first, key)) {
                location.key = i;
            }
        }
    }
    return location;
}

[[noreturn]] void WriteFailed(const std::filesystem::path& path, const std::string& reason) {
    throw media::MediaError("Unable to write to " + path.string() + ": " + reason);
}

std::string SystemReason() {
    return std::strerror(errno);
}

// Writes text to a new temporary file beside path; returns its name, or empty with reason.
std::filesystem::path WriteTemporary(const std::filesystem::path& path, std::string_view text,
                                     mode_t mode, std::string& reason) {
    // mkstemp creates the file exclusively in the target's own directory, so the later rename
    // stays within one file system.
    std::string name = path.string() + ".XXXXXX";
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0) {
        reason = SystemReason();
        return {};
    }
    // The mode is set before any data is written. fchmod ignores the umask, so the copy gets
    // exactly the given bits.
    bool ok = fchmod(descriptor, mode) == 0;
    const char* data = text.data();
    std::size_t left = text.size();
    // Partial writes continue from where they stopped, and EINTR retries. A result of 0 counts as
    // a failure, so the loop cannot spin.
    while (ok && left > 0) {
        const ssize_t written = write(descriptor, data, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        ok = written > 0;
        if (ok) {
            data += written;
            left -= static_cast<std::size_t>(written);
        }
    }
    // fsync makes the contents durable before the name is switched, so a crash does not leave an
    // empty file under the target's name.
    ok = ok && fsync(descriptor) == 0;
    if (!ok) {
        reason = SystemReason();
    }
    // A close error is only reported when nothing failed before, so the first reason is the one
    // kept.
    if (close(descriptor) != 0 && ok) {
        ok = false;
        reason = SystemReason();
    }
    if (!ok) {
        unlink(name.c_str());
        return {};
    }
    return name;
}

// A symbolic link is written through, so the link itself stays in place.
std::filesystem::path ResolveTarget(const std::filesystem::path& path) {
    std::error_code error;
    // weakly_canonical follows the link to its target. On error the link's own path is used, and
    // the rename then replaces the link itself.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
        const auto target = std::filesystem::weakly_canonical(path, error);
        if (!error) {
            return target;
        }
    }
    return path;
}

void CheckName(const std::filesystem::path& path, std::string_view text, bool isKey) {
    // A key holding '=' would split differently when read back, since the value starts after the
    // first '='. Blank keys, and keys starting with '[' or ';' once trimmed, are refused as well.
    const bool bad =
        text.find_first_of("\r\n") != std::string_view::npos ||
        (isKey && (text.find('=') != std::string_view::npos || media::Trim(text).empty() ||
                   media::Trim(text).front() == '[' || media::Trim(text).front() == ';'));
    if (bad) {
        WriteFailed(path, "the name \"" + std::string(text) + "\" cannot be stored");
    }
}

}  // namespace

std::string ReplaceFileAtomically(const std::filesystem::path& path, std::string_view text) {
    const std::filesystem::path target = ResolveTarget(path);
    struct stat info {};
    // The existing permission bits, including the special ones in 07777, carry over to the new
    // file; a file that cannot be stat'ed gets 0644.
    const mode_t mode = stat(target.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
    std::string reason;
    const std::filesystem::path temporary = WriteTemporary(target, text, mode, reason);
    if (temporary.empty()) {
        return reason;
    }
    // rename swaps the name in one step, so readers see either the old contents or the new ones.
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        reason = SystemReason();
        unlink(temporary.c_str());
        return reason;
    }
    return {};
}

std::string CreateFileAtomically(const std::filesystem::path& path, std::string_view text) {
    std::string reason;
    const std::filesystem::path temporary = WriteTemporary(path, text, 0644, reason);
    if (temporary.empty()) {
        return reason;
    }
    // Both refuse an existing target, so a file that appeared meanwhile is kept. Some file
    // systems have no hard links; renameat2 then still gives the same guarantee.
    if (link(temporary.c_str(), path.c_str()) == 0) {
        unlink(temporary.c_str());
        return {};
    }
    // renameat2 is tried only when link failed for a reason other than an existing target.
    if (errno != EEXIST &&
        renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    // errno here comes from link or renameat2, whichever failed last; an existing target is
    // reported as "exists".
    reason = errno == EEXIST ? "exists" : SystemReason();
    unlink(temporary.c_str());
    return reason;
}

// An unreadable file and a missing key both give defaultValue. The value is taken after the key's
// first '='.
std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    const auto content = media::ReadWholeFile(path_);
    if (!content) {
        return std::string(defaultValue);
    }
    const Document document = Parse(*content);
    const Location location = Find(document.lines, section, key);
    if (!location.key) {
        return std::string(defaultValue);
    }
    const std::string& line = document.lines[*location.key];
    return ValueOf(line, line.find('='));
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
    // A missing key reaches ParseInteger as empty text; text that does not parse gives
    // defaultValue.
    return media::ParseInteger(ReadString(section, key, "")).value_or(defaultValue);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    // Any nonzero integer reads as true; the default passes through as 1 or 0.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool IniFile::SectionExists(std::string_view section) const {
    const auto content = media::ReadWholeFile(path_);
    return content && Find(Parse(*content).lines, section, "").header.has_value();
}

void IniFile::WriteString(std::string_view section, std::string_view key,
                          std::string_view value) const {
    // Names are checked before the file is touched, so a refused name leaves the file unchanged.
    CheckName(path_, section, false);
    if (section.find(']') != std::string_view::npos || media::Trim(section).empty()) {
        WriteFailed(path_, "the section name \"" + std::string(section) + "\" cannot be stored");
    }
    CheckName(path_, key, true);
    if (value.find_first_of("\r\n") != std::string_view::npos) {
        WriteFailed(path_, "a value cannot hold a line break");
    }

    std::error_code error;
    const bool exists = std::filesystem::exists(path_, error);
    // A missing file starts as empty text, and the section and key are then appended to it.
    std::optional<std::string> content = std::string();
    if (exists) {
        content = media::ReadWholeFile(path_);
        if (!content) {
            WriteFailed(path_, "the file cannot be read");
        }
    }
    Document document = Parse(*content);
    const Location location = Find(document.lines, section, key);
    if (location.key) {
        std::string& line = document.lines[*location.key];
        // Everything up to and including the first '=' is kept. For example, writing 20 over
        // "Width = 10" gives "Width =20".
        line = line.substr(0, line.find('=') + 1) + std::string(value);
    } else if (location.header) {
        // The new key goes after the section's last non-blank line, so blank lines that separate
        // it from the next section stay below it.
        document.lines.insert(document.lines.begin() + location.lastContent + 1,
                              std::string(key) + "=" + std::string(value));
    } else {
        // An absent section is appended at the end of the file with its one key.
        document.lines.push_back("[" + std::string(section) + "]");
        document.lines.push_back(std::string(key) + "=" + std::string(value));
    }
    // The document is written through the temporary-file replacement, which keeps the link,
    // permissions, byte-order mark and line ends.
    const std::string reason = ReplaceFileAtomically(path_, Serialise(document));
    if (!reason.empty()) {
        WriteFailed(path_, reason);
    }
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int value) const {
    // Goes through WriteString, so the same name checks apply.
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) const {
    // Writes 1 or 0, which ReadBool reads back.
    WriteString(section, key, value ? "1" : "0");
}

}  // namespace quillo::profiles
