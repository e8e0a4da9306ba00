/*
 * Checks the profiles that ship with the program against its own code. Every catalogue code must
 * have a section with valid default indexes, and the initial settings file must hold exactly what
 * those defaults select. Every profile must also turn into conversion options whose encoders exist
 * in the libraries loaded on this machine. The fixture points the config folder and HOME at a
 * temporary folder before GlobalObject prepares its files. StoredValue mirrors the settings
 * editor's step from a list entry to a stored value, and Describe prints each built option set to
 * the test log.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "app/global_object.h"
#include "app/job_record.h"
#include "converter/legacy_names.h"
#include "media/library_bindings.h"
#include "media/system_libraries.h"
#include "media/value_text.h"
#include "profiles/encoder_table.h"
#include "profiles/ini_file.h"
#include "profiles/option_builder.h"
#include "profiles/profile_catalogue.h"
#include "profiles/test_support.h"

namespace quillo::app {
namespace {

using converter::InputOptions;
using converter::OutputOptions;
using profiles::IniFile;

// The keys whose choices a profile offers as lists. Each has an index key named with an i prefix
// in the catalogue and the settings, and a stored value under para plus the key.
const char* const ListKeys[] = {"VideoSize", "VideoBitRate", "FrameRate",    "VideoEncoder",
                                "Quality",   "SampleRate",   "AudioBitRate", "AudioEncoder",
                                "Channel",   "Volume"};

// What the settings editor stores for a chosen list entry, for the lists whose entries are
// display names.
std::string StoredValue(const std::string& key, const std::string& entry) {
    // Channel entries are display texts with different stored forms. An entry missing here makes
    // at() throw, which fails the test.
    static const std::map<std::string, std::string> channels = {
        {"as source", "as source"}, {"mono 1 channel", "1"}, {"stereo 2 channels", "2"}};
    // Encoder lists show display names, while the settings hold the table's Stored field. A name
    // the table lacks is reported by throwing.
    if (key == "VideoEncoder" || key == "AudioEncoder") {
        const profiles::EncoderInfo* encoder = profiles::EncoderByDisplayName(
            key == "VideoEncoder" ? profiles::StreamKind::Video : profiles::StreamKind::Audio,
            entry);
        if (encoder == nullptr) {
            throw std::runtime_error("the encoder table has no \"" + entry + "\"");
        }
        return std::string(encoder->Stored);
    }
    if (key == "Channel") {
        return channels.at(entry);
    }
    // The entry's last character is dropped and the number is scaled to a base of 256 with integer
    // division; an entry such as 50% gives 50 * 256 / 100 = 128.
    if (key == "Volume") {
        return std::to_string(media::StrictInteger(entry.substr(0, entry.size() - 1)) * 256 / 100);
    }
    // Every other list stores its entry text unchanged.
    return entry;
}

std::string ParameterKey(const std::string& key) {
    return "para" + key;
}

// Codes are grouped by hundreds, so code / 100 == 6 picks the one group allowed to start on as
// source.
constexpr int ModernGroup = 6;

class ShippedProfiles : public ::testing::Test {
protected:
    // The libraries are loaded and both variables are set before PrepareConfigFolder, so the
    // folder it fills is the test's own. environment_ is declared first and is therefore destroyed
    // last.
    void SetUp() override {
        media::testing::LoadSystemLibraries();
        setenv("QUILLO_CONFIG_DIR", (folder_ / "config").c_str(), 1);
        setenv("HOME", folder_.Path().c_str(), 1);
        global_.PrepareConfigFolder();
    }

    testing::ScopedEnvironment environment_{{"HOME", "QUILLO_CONFIG_DIR"}};
    testing::TempFolder folder_;
    // Its files in the test's own folder, never the user's.
    GlobalObject global_{folder_ / "config"};
};

// For every listed code, the section must name a format and an extension. Each list key's default
// index (the i-key, -1 when absent) must fall inside the list the profile offers; an empty list
// needs no index.
TEST_F(ShippedProfiles, CatalogueCoversEveryCodeWithValidDefaultIndexes) {
    const IniFile catalogue(global_.CatalogueFile());
    for (const int code : profiles::CatalogueCodes()) {
        const std::string section = profiles::FormatSection(code);
        ASSERT_TRUE(catalogue.SectionExists(section)) << section;
        EXPECT_NE(catalogue.ReadString(section, "Format", "null"), "null") << section;
        EXPECT_FALSE(catalogue.ReadString(section, "FileExt", "").empty()) << section;
        for (const char* key : ListKeys) {
            const auto list = profiles::ReadValueList(global_.Files(), code, key);
            const int index = catalogue.ReadInteger(section, std::string("i") + key, -1);
            if (!list.empty()) {
                EXPECT_GE(index, 0) << section << " " << key;
                EXPECT_LT(index, static_cast<int>(list.size())) << section << " " << key;
                // Only the modern profiles keep the source's own size, rates and channels
                // from the start.
                if (code / 100 != ModernGroup) {
                    EXPECT_NE(list[index], "as source") << section << " " << key;
                }
            }
        }
    }
}

// The settings written on first start must match what choosing each catalogue default in the
// editor would store: the same i-index, and for each list, the StoredValue of the entry that index
// selects. The fallbacks -9 and -8 differ, so a key missing from both files still fails.
TEST_F(ShippedProfiles, InitialSettingsAreTheCatalogueDefaults) {
    const IniFile catalogue(global_.CatalogueFile());
    const IniFile settings(global_.SettingsFile());
    for (const int code : profiles::CatalogueCodes()) {
        const std::string section = profiles::FormatSection(code);
        ASSERT_TRUE(settings.SectionExists(section)) << section;
        const bool video = !profiles::ReadValueList(global_.Files(), code, "VideoEncoder").empty();
        for (const char* key : ListKeys) {
            const std::string indexKey = std::string("i") + key;
            // A profile whose catalogue has no Quality entry works by bit rates alone, and its
            // settings must then hold no paraQuality at all.
            if (std::string(key) == "Quality" &&
                catalogue.ReadString(section, key, "null") == "null") {
                EXPECT_EQ(settings.ReadString(section, "paraQuality", "(none)"), "(none)")
                    << section;
                continue;  // a profile of bit rates only
            }
            EXPECT_EQ(settings.ReadInteger(section, indexKey, -9),
                      catalogue.ReadInteger(section, indexKey, -8))
                << section << " " << indexKey;
            const auto list = profiles::ReadValueList(global_.Files(), code, key);
            const std::string stored = settings.ReadString(section, ParameterKey(key), "(none)");
            if (!list.empty()) {
                EXPECT_EQ(stored,
                          StoredValue(key, list[catalogue.ReadInteger(section, indexKey, 0)]))
                    << section << " " << key;
            } else if (std::string(key) == "VideoBitRate" || std::string(key) == "AudioBitRate") {
                // No choice offered: the rate is left to the encoder.
                EXPECT_EQ(stored,
                          video || std::string(key) == "AudioBitRate" ? "as source" : "(none)")
                    << section << " " << key;
            }
        }
        // Only profiles with a video encoder list get a zoom setting, and it starts as lbox.
        EXPECT_EQ(settings.ReadString(section, "paraZoom", "(none)"), video ? "lbox" : "(none)")
            << section;
    }
}

// Prints each option that differs from its unset value as name=value, so the test log shows what
// each profile builds. The four crop edges are summed and printed unless the sum is -4.
std::string Describe(const OutputOptions& o, const InputOptions& i) {
    std::ostringstream text;
    const auto add = [&text](const char* name, const auto& value, const auto& unset) {
        if (value != unset) {
            text << name << "=" << value << " ";
        }
    };
    add("f", o.FileFormat, std::string());
    add("target", o.Target, 0);
    add("norm", o.TargetNorm, 0);
    add("vcodec", o.VideoCodec, std::string());
    add("vpre", o.VideoPreset, std::string());
    add("vn", o.DisableVideo, false);
    add("vb", o.VideoBitrate, -1);
    add("r", o.FrameRate, std::string());
    add("s", o.FrameSize, std::string());
    add("aspect", o.AspectRatio, std::string());
    add("vf", o.VideoFilters, std::string());
    add("crop", o.CropTop + o.CropBottom + o.CropLeft + o.CropRight, -4);
    add("acodec", o.AudioCodec, std::string());
    add("an", o.DisableAudio, false);
    add("ac", o.AudioChannels, -1);
    add("ar", o.AudioSampleRate, -1);
    add("ab", o.AudioBitrate, -1);
    add("vol", o.AudioVolume, -1);
    add("sn", o.DisableSubtitle, false);
    add("ext", o.ExtOptions, std::string());
    add("in", i.ExtOptions, std::string());
    return text.str();
}

// The encoder the engine will use for a stored name, in the libraries this machine has.
bool EncoderExists(const std::string& name, AVMediaType type) {
    // The stored name goes through SuccessorEncoderName before the lookup. A codec that is found
    // but has another media type does not count.
    const AVCodec* codec = media::lib::avcodec.avcodec_find_encoder_by_name(
        converter::SuccessorEncoderName(name).c_str());
    return codec != nullptr && codec->type == type;
}

// With no video encoder named, the container's own default encoder is used.
bool ContainerDefaultVideoEncoderExists(const std::string& format) {
    // av_guess_format looks up the container by its short name. The container must have a default
    // video codec, and this machine must have an encoder for it.
    const AVOutputFormat* container =
        media::lib::avformat.av_guess_format(format.c_str(), nullptr, nullptr);
    return container != nullptr && container->video_codec != AV_CODEC_ID_NONE &&
           media::lib::avcodec.avcodec_find_encoder(container->video_codec) != nullptr;
}

// Builds options for every catalogue code twice: once from a 640x360 video source with sound and
// once from a sound-only source. It checks an existing audio encoder and a rate and channel count
// unless these are stored as as source. Video profiles need an encoder and a frame size, plus a
// pad filter for a real picture or a still picture for sound alone.
TEST_F(ShippedProfiles, EveryProfileYieldsCompleteRecords) {
    const profiles::SourceFacts video{.VideoStreamCount = 1,
                                      .Picture = {.Width = 640, .Height = 360},
                                      .FrameRate = 25,
                                      .VideoBitRate = 1500000,
                                      .AudioSampleRate = 48000,
                                      .AudioBitRate = 192000,
                                      .HasSound = true,
                                      .CoverArt = {}};
    const profiles::SourceFacts audioOnly{.VideoStreamCount = 0,
                                          .Picture = {},
                                          .FrameRate = 0,
                                          .VideoBitRate = 0,
                                          .AudioSampleRate = 44100,
                                          .AudioBitRate = 128000,
                                          .HasSound = true,
                                          .CoverArt = {}};
    const IniFile settings(global_.SettingsFile());
    for (const int code : profiles::CatalogueCodes()) {
        // Each code is recorded as the current FormatCode in the settings file before its options
        // are built.
        settings.WriteInteger("settings", "FormatCode", code);
        // A profile counts as video when its settings name a video encoder.
        const bool videoProfile =
            !settings.ReadString(profiles::FormatSection(code), "paraVideoEncoder", "").empty();
        for (const auto& [name, source] :
             {std::pair{"640x360", video}, std::pair{"audio", audioOnly}}) {
            // A fresh job record on each pass supplies the framing the builder takes.
            const JobRecord job = NewJobRecord(global_.Files(), "/v/clip.mkv", "/o/x", 0);
            OutputOptions output;
            InputOptions input;
            testing::ScriptedPrompter prompter;  // any question fails the test
            profiles::BuildProfileOptions(global_.Files(), code, job.Framing(), source, output,
                                          input, prompter);
            // Printed, not checked: the log gets one line of options per profile and source.
            std::cout << code << " " << name << ": " << Describe(output, input) << "\n";
            const std::string where = std::to_string(code) + " " + name;
            const std::string section = profiles::FormatSection(code);
            const auto asSource = [&](const char* key) {
                return settings.ReadString(section, key, "") == "as source";
            };
            EXPECT_FALSE(output.DisableAudio) << where;
            // When every stream is copied, no encoder, rate or picture check applies.
            if (code == 604) {
                // Everything the source has, as it is.
                EXPECT_EQ(output.AudioCodec, "copy") << where;
                EXPECT_EQ(output.VideoCodec, "copy") << where;
                EXPECT_EQ(output.SubtitleCodec, "copy") << where;
                continue;
            }
            EXPECT_TRUE(EncoderExists(output.AudioCodec, AVMEDIA_TYPE_AUDIO))
                << where << " " << output.AudioCodec;
            // "as source" leaves the source's own where the encoder takes it.
            EXPECT_TRUE(output.AudioSampleRate > 0 || asSource("paraSampleRate")) << where;
            EXPECT_TRUE(output.AudioChannels > 0 || asSource("paraChannel")) << where;
            // A sound-only profile must turn video off and ask the input side for exactly vn=1 and
            // coverart=1.
            if (!videoProfile) {
                EXPECT_TRUE(output.DisableVideo) << where;
                EXPECT_EQ(input.ExtOptions, "vn=1\ncoverart=1") << where;
                continue;
            }
            // An empty video codec leaves the choice to the container; when no file format is set,
            // the check assumes flv.
            if (output.VideoCodec.empty()) {
                // Only the FLV profile leaves the choice to its container.
                EXPECT_EQ(code, 200) << where;
                EXPECT_TRUE(ContainerDefaultVideoEncoderExists(
                    output.FileFormat.empty() ? "flv" : output.FileFormat))
                    << where;
            } else {
                EXPECT_TRUE(EncoderExists(output.VideoCodec, AVMEDIA_TYPE_VIDEO))
                    << where << " " << output.VideoCodec;
            }
            EXPECT_FALSE(output.DisableVideo) << where;
            EXPECT_FALSE(output.FrameSize.empty()) << where;
            EXPECT_TRUE(!output.FrameRate.empty() || asSource("paraFrameRate")) << where;
            if (source.VideoStreamCount == 0) {
                // Sound alone gets a still picture, black at the profile's size.
                EXPECT_NE(output.ExtOptions.find("stillpicture=1"), std::string::npos) << where;
                EXPECT_TRUE(output.VideoFilters.empty()) << where;
                continue;
            }
            // rfind from position 0 checks that the filter chain starts with pad=.
            EXPECT_EQ(output.VideoFilters.rfind("pad=", 0), 0u) << where;
            // DV has its own rate; a constant quality sets none.
            if (output.VideoCodec != "dvvideo" &&
                output.ExtOptions.find("crf=") == std::string::npos) {
                EXPECT_GT(output.VideoBitrate, 0) << where;
            }
        }
    }
}

}  // namespace
}  // namespace quillo::app
