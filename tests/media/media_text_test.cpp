/*
 * Table-driven tests pin the media layer's text helpers. Time stamps in microseconds become clock
 * strings, byte counts become sizes with a chosen decimal separator, library error codes become
 * messages that start with a file name, and media type numbers become names. Codec descriptions go
 * through the loaded system libraries, so their fixture loads them before each test. The metadata
 * lookup builds its dictionary through the avutil bindings and frees it through the same bindings.
 */
#include "media/media_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/library_bindings.h"
#include "media/library_error.h"
#include "media/system_libraries.h"

namespace quillo::media {
namespace {

// Hours do not wrap at 24: 90,000,000,000 µs gives 25:00:00.000. Anything under a millisecond is
// dropped, so 999 µs reads as zero. Worked case: 3,723,004,000 µs is 3723 s and 4 ms, which is 1 h
// 2 min 3 s and .004. INT64_MIN is the one value shown as "N/A".
TEST(FormatTimeUsTest, Table) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "00:00:00.000"},   {3'723'004'000, "01:02:03.004"}, {90'000'000'000, "25:00:00.000"},
        {999, "00:00:00.000"}, {59'999'999, "00:00:59.999"},    {INT64_MIN, "N/A"},
    };
    for (const auto& [microseconds, text] : cases) {
        EXPECT_EQ(FormatTimeUs(microseconds), text) << microseconds;
    }
}

// Below an hour there is no hours field, and seconds are truncated. 62,500,000 µs is 62.5 s, shown
// as 1:02, and 999,999 µs is still 0:00. A negative value shows as 0:00 rather than with a sign.
TEST(FormatClockTimeTest, Table) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "0:00"},          {999'999, "0:00"},          {8'000'000, "0:08"},
        {62'500'000, "1:02"}, {3'723'000'000, "1:02:03"}, {-5, "0:00"},
    };
    for (const auto& [microseconds, text] : cases) {
        EXPECT_EQ(FormatClockTime(microseconds), text) << microseconds;
    }
}

// A unit is used only above 1024 of the unit below. 1024 bytes stays "1024 Byte", 1025 becomes
// 1.00 KB, and 1,048,576 stays 1024.00 KB. Fractions have two places: 1,572,864 is 1.5 × 1024²,
// and 5,905,580,032 is 5.5 × 1024³. Negative counts stay in bytes.
TEST(FormatFileSizeTest, ThresholdsAreExclusive) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {-5, "-5 Byte"},
        {0, "0 Byte"},
        {1024, "1024 Byte"},
        {1025, "1.00 KB"},
        {1'048'576, "1024.00 KB"},
        {1'048'577, "1.00 MB"},
        {1'572'864, "1.50 MB"},
        {1'073'741'824, "1024.00 MB"},
        {1'073'741'825, "1.00 GB"},
        {5'905'580'032, "5.50 GB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(FormatFileSize(bytes, '.'), text) << bytes;
    }
}

// The separator only replaces the point in the fractional forms; whole byte counts have no
// separator to replace.
TEST(FormatFileSizeTest, UsesTheGivenDecimalSeparator) {
    EXPECT_EQ(FormatFileSize(1'572'864, ','), "1,50 MB");
    EXPECT_EQ(FormatFileSize(1024, ','), "1024 Byte");
}

// The separator depends on the process locale, so the test accepts either one and builds the
// expected text from the one it got.
TEST(FormatFileSizeTest, UserSeparatorComesFromTheEnvironment) {
    // The tests run in the C or a C.UTF-8 locale unless the environment says otherwise.
    const char separator = UserDecimalSeparator();
    EXPECT_TRUE(separator == '.' || separator == ',');
    EXPECT_EQ(FormatFileSize(1025), std::string("1") + separator + "00 KB");
}

// Several codes share one message: EINVAL with AVERROR_INVALIDDATA, EPIPE with AVERROR_EOF, EACCES
// with EPERM, EMFILE with ENFILE. The raw values -13 and -21 give the permission and directory
// texts too. A code with no entry, including 0, gives "Error number N occurred".
TEST(FormatLibraryErrorTest, CodesGiveTheTextsOfTheirMeaning) {
    const std::vector<std::pair<int, std::string>> cases = {
        {AVERROR(ENOENT), "No such file or directory"},
        {AVERROR(EIO), "I/O error"},
        {AVERROR(ENOMEM), "Not enough memory"},
        {AVERROR(EINVAL), "Invalid data found when processing input"},
        {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
        {AVERROR(EPIPE), "End of file"},
        {AVERROR_EOF, "End of file"},
        {AVERROR(EDOM), "Number syntax expected in filename"},
        {AVERROR(EILSEQ), "Unknown format"},
        {AVERROR_DEMUXER_NOT_FOUND, "Unknown format"},
        {AVERROR_PROTOCOL_NOT_FOUND, "Unsupported network protocol"},
        {AVERROR_PATCHWELCOME, "Not yet implemented in FFmpeg"},
        {-1163346256, "Not yet implemented in FFmpeg"},
        {AVERROR(EACCES), "Permission denied"},
        {AVERROR(EPERM), "Permission denied"},
        {AVERROR(EISDIR), "Is a directory"},
        {AVERROR(ENOTDIR), "Not a directory"},
        {AVERROR(ENOSPC), "No space left on device"},
        {AVERROR(EFBIG), "File too large"},
        {AVERROR(EROFS), "Read-only file system"},
        {AVERROR(EMFILE), "Too many open files"},
        {AVERROR(ENFILE), "Too many open files"},
        {-13, "Permission denied"},
        {-21, "Is a directory"},
        {-7, "Error number -7 occurred"},
        {0, "Error number 0 occurred"},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(FormatLibraryError("a.avi", code), "a.avi: " + text) << code;
    }
}

// Numbers outside the named values, such as 5 and 99, read as "Unknown", the same as
// AVMEDIA_TYPE_UNKNOWN itself.
TEST(MediaTypeNameTest, Table) {
    const std::vector<std::pair<int, std::string>> cases = {{AVMEDIA_TYPE_VIDEO, "Video"},
                                                            {AVMEDIA_TYPE_AUDIO, "Audio"},
                                                            {AVMEDIA_TYPE_DATA, "Data"},
                                                            {AVMEDIA_TYPE_SUBTITLE, "Subtitle"},
                                                            {AVMEDIA_TYPE_ATTACHMENT, "Attachment"},
                                                            {AVMEDIA_TYPE_UNKNOWN, "Unknown"},
                                                            {5, "Unknown"},
                                                            {99, "Unknown"}};
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(MediaTypeName(code), text) << code;
    }
}

class CodecDescriptionTest : public ::testing::Test {
protected:
    // Every codec lookup below goes through the loaded libraries, so SetUp must run before any of
    // them.
    void SetUp() override { testing::LoadSystemLibraries(); }
};

TEST_F(CodecDescriptionTest, KnownCodecsShowShortAndLongName) {
    // A known id gives its short name followed by its long name in parentheses. The tag does not
    // matter here, and the last argument picks the encoder side.
    EXPECT_EQ(CodecDescription(AV_CODEC_ID_MPEG4, 0, false), "mpeg4(MPEG-4 part 2)");
    EXPECT_EQ(CodecDescription(AV_CODEC_ID_PCM_S16LE, 0, true),
              "pcm_s16le(PCM signed 16-bit little-endian)");
}

// The cases show the fallbacks. A known id with no usable codec on the asked side gives only the
// short name. With no id, a tag of printable characters shows as the four characters plus its hex
// value; any other tag shows hex only, with at least four digits (0x01 gives 0x0001).
TEST_F(CodecDescriptionTest, CodecsWithoutADecoderOrEncoderFallBack) {
    // MKTAG packs its first character into the lowest byte, which is why "XVID" prints as
    // 0x44495658.
    const std::uint32_t xvid = MKTAG('X', 'V', 'I', 'D');
    const std::vector<std::tuple<AVCodecID, std::uint32_t, bool, std::string>> cases = {
        {AV_CODEC_ID_MPEG2TS, xvid, false, "mpeg2ts"},
        // Known to the libraries, but this build cannot encode it.
        {AV_CODEC_ID_VP6, xvid, true, "vp6"},
        {AV_CODEC_ID_NONE, xvid, false, "XVID / 0x44495658"},
        {AV_CODEC_ID_NONE, 0x01, false, "0x0001"},
        {AV_CODEC_ID_NONE, MKTAG('a', 'b', '\t', 'd'), false, "0x64096261"},
    };
    for (const auto& [id, tag, encoder, text] : cases) {
        EXPECT_EQ(CodecDescription(id, tag, encoder), text) << id;
    }
}

// The parameters overload reads codec_id and codec_tag from the struct and gives the same text as
// the id-and-tag form.
TEST_F(CodecDescriptionTest, ContextsAndParametersAreDescribedByTheirIdAndTag) {
    AVCodecParameters parameters{};
    parameters.codec_id = AV_CODEC_ID_NONE;
    parameters.codec_tag = MKTAG('D', 'I', 'V', 'X');
    EXPECT_EQ(CodecDescription(parameters, false), "DIVX / 0x58564944");
}

// Keys match without case ("TITLE" finds "title"), but only as whole keys: "tit" matches neither
// "title" nor "title2". A null dictionary gives the default.
TEST_F(CodecDescriptionTest, MetadataValueFindsTheKeyOrGivesTheDefault) {
    AVDictionary* dictionary = nullptr;
    lib::avutil.av_dict_set(&dictionary, "title", "A film", 0);
    lib::avutil.av_dict_set(&dictionary, "title2", "Other", 0);

    EXPECT_EQ(MetadataValue(dictionary, "title", "none"), "A film");
    EXPECT_EQ(MetadataValue(dictionary, "TITLE", "none"), "A film");
    EXPECT_EQ(MetadataValue(dictionary, "tit", "none"), "none");
    EXPECT_EQ(MetadataValue(dictionary, "artist", ""), "");
    EXPECT_EQ(MetadataValue(nullptr, "title", "none"), "none");
    // The dictionary was allocated by av_dict_set, so it is released through the same library.
    lib::avutil.av_dict_free(&dictionary);
}

}  // namespace
}  // namespace quillo::media
