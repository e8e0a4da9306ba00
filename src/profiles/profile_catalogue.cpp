/*
 * Holds a fixed table of seven groups of profile display names and reads and writes the current
 * profile in the two INI files of ProfileFiles. A profile's code is group * 100 + position in that
 * table, and FormatSection turns a code into the section name that both the catalogue file and the
 * settings file use. StoreCurrentProfile writes the name and code to the settings file.
 * CurrentSection derives its section from the stored code, so CurrentExtension and CurrentZoom
 * follow the stored code.
 */
#include "profiles/profile_catalogue.h"

#include <array>
#include <string_view>
#include <utility>

#include "media/value_text.h"
#include "profiles/ini_file.h"
#include "profiles/settings_keys.h"

namespace quillo::profiles {

namespace {

// One list entry: a header, then profile names whose index is the position part of the code.
struct Group {
    const char* header;
    std::vector<const char*> profiles;
};

// Built once on first use. A group's index is its place here: "Modern formats" is group 6, so its
// first entry has code 600, EverydayFormatCode.
const std::array<Group, GroupCount>& Groups() {
    static const std::array<Group, GroupCount> groups = {{
        {"XviD Video Format", {"XviD Video Format (*.avi)"}},
        {"3GP Video",
         {"3GPP -mpeg4 -3rd Generation Partnership Project (*.3gp)",
          "3GPP2 -mpeg4 -3rd Generation Partnership Project2 (*.3g2)",
          "Mobile Phone MPEG-4 Video(*.mp4)"}},
        {"Flash Video", {"Flash Video Format (*.flv)"}},
        {"Quick Time Video - MOV", {"MOV - Quick Time Video (*.mov)"}},
        {"General Video formats",
         {"MPEG-1 Video (*.mpg)", "MPEG-2 Video (*.mpg)", "MPEG-4 Video (*.mp4)",
          "H.264/MPEG-4 AVC Video (*.mp4)", "AVI Video (*.avi)", "WMV Video (*.wmv)",
          "Divx Video (*.avi)", "Xvid Video (*.avi)", "DV - NTSC -Digital Video Format (*.dv)",
          "DV - PAL -Digital Video Format (*.dv)"}},
        {"General Audio formats",
         {"MP3 MPEG Layer-3 Audio (*.mp3)", "AAC Advanced Audio Codec (*.aac)",
          "M4A MPEG-4 Audio (*.m4a)", "WMA - Windows Media Audio (*.wma)",
          "WAV - Waveform Audio (*.wav)", "OGG Vorbis Audio Codec (*.ogg)",
          "AC-3 Audio Codec (*.ac3)"}},
        {"Modern formats",
         {"H.264 MP4 - plays everywhere (*.mp4)", "H.265/HEVC MP4 - smaller files (*.mp4)",
          "AV1 WebM - for the web (*.webm)", "VP9 WebM - for the web (*.webm)",
          "MKV - copy streams, no re-encoding (*.mkv)", "Opus Audio (*.opus)",
          "FLAC Audio - lossless (*.flac)"}},
    }};
    return groups;
}

}  // namespace

std::string GroupText(int group) {
    if (group < 0 || group >= GroupCount) {
        return {};
    }
    return Groups()[group].header;
}

// Unused slots return empty, so callers may scan every position up to PositionSlots.
std::string ProfileText(int group, int position) {
    if (group < 0 || group >= GroupCount || position < 0) {
        return {};
    }
    const auto& profiles = Groups()[group].profiles;
    return position < static_cast<int>(profiles.size()) ? profiles[position] : std::string();
}

// No range check; group 4, position 2 gives 402 ("MPEG-4 Video (*.mpg)"). Codes stay distinct only
// while position is below 100.
int ProfileCode(int group, int position) {
    return group * 100 + position;
}

// Code 1 is not in the table. It would be group 0, position 1, and that slot is empty, so the scan
// never adds it twice.
std::vector<int> CatalogueCodes() {
    std::vector<int> codes{DefaultFormatCode};
    for (int group = 0; group < GroupCount; ++group) {
        for (int position = 0; position < PositionSlots; ++position) {
            if (!ProfileText(group, position).empty()) {
                codes.push_back(ProfileCode(group, position));
            }
        }
    }
    return codes;
}

std::string FormatSection(int code) {
    return "formatInfo" + std::to_string(code);
}

std::vector<std::string> ReadValueList(const ProfileFiles& files, int code,
                                       const std::string& key) {
    // "null" is the default for a missing key, so a missing key and a blank value both give an
    // empty list.
    const std::string text = IniFile(files.Catalogue).ReadString(FormatSection(code), key, "null");
    if (text == "null" || media::Trim(text).empty()) {
        return {};
    }
    return media::SplitValueList(text);
}

int CurrentFormatCode(const ProfileFiles& files) {
    return IniFile(files.Settings)
        .ReadInteger(settings::Section, settings::FormatCode, DefaultFormatCode);
}

// The stored name is replaced only when it exactly equals an old spelling; the settings file keeps
// the old one.
std::string CurrentFormatName(const ProfileFiles& files) {
    // Names stored by earlier versions, whose captions were misspelt, show as they read now.
    static constexpr std::pair<std::string_view, std::string_view> Respelt[] = {
        {"AAC Advenced Audio Codec (*.aac)", "AAC Advanced Audio Codec (*.aac)"},
        {"WMA - Windows Meida Audio (*.wma)", "WMA - Windows Media Audio (*.wma)"},
    };
    std::string name = IniFile(files.Settings)
                           .ReadString(settings::Section, settings::FormatName, DefaultFormatName);
    for (const auto& [old, now] : Respelt) {
        if (name == old) {
            name = now;
        }
    }
    return name;
}

std::string CurrentSection(const ProfileFiles& files) {
    return FormatSection(CurrentFormatCode(files));
}

std::string CurrentExtension(const ProfileFiles& files) {
    return IniFile(files.Catalogue).ReadString(CurrentSection(files), "FileExt", "mp4");
}

// Read from the settings file, not the catalogue, under the current profile's section.
std::string CurrentZoom(const ProfileFiles& files) {
    return IniFile(files.Settings).ReadString(CurrentSection(files), "parazoom", "lbox");
}

// Code and name are written separately, and nothing checks that they name the same profile.
void StoreCurrentProfile(const ProfileFiles& files, int code, const std::string& name) {
    const IniFile settings(files.Settings);
    settings.WriteString(settings::Section, settings::FormatName, name);
    settings.WriteInteger(settings::Section, settings::FormatCode, code);
}

}  // namespace quillo::profiles
