// The settings editor's tables and checks on their own: what each encoder, channel, volume and
// zoom choice stores, which typed values pass, and which typed keys a box takes.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "gui/settings_values.h"
#include "support/temp_folder.h"

namespace quillo::gui::settings_values {
namespace {

struct Stored {
    const char* text;
    const char* value;  // nullptr: nothing stored
};

// Runs each text through the lookup and checks it against its row. A null value means the lookup
// must return nothing; otherwise it must return exactly that string. Any lookup with the signature
// optional<QString>(const QString&) fits.
void ExpectTable(std::optional<QString> (*lookUp)(const QString&),
                 std::initializer_list<Stored> cases) {
    for (const Stored& entry : cases) {
        // Names the text in every failure, since all rows share one test.
        SCOPED_TRACE(entry.text);
        const std::optional<QString> value = lookUp(QString::fromLatin1(entry.text));
        if (entry.value == nullptr) {
            // The stream after EXPECT_FALSE is only evaluated when the expectation fails, so the
            // dereference happens only when value holds the unexpected stored text.
            EXPECT_FALSE(value.has_value()) << value->toStdString();
        } else {
            // ASSERT returns from ExpectTable and skips the remaining rows, so the dereference
            // below never reaches an empty optional.
            ASSERT_TRUE(value.has_value());
            // Compared as std::string so that a failure prints readable text.
            EXPECT_EQ(value->toStdString(), entry.value);
        }
    }
}

TEST(SettingsValuesGuiTest, VideoEncoderTextsStoreTheirEncoders) {
    // Lookups ignore letter case ("MPEG-4", "XviD" and "H264" all match) but not surrounding
    // spaces: "mpeg-4 " stores nothing. The empty text and names outside the table such as "hevc"
    // also store nothing. Most texts store themselves, while some map to a differently named
    // encoder, e.g. "xvid" to "libxvid" and "AV1" to "libsvtav1".
    ExpectTable(&VideoEncoderValue, {{"mpeg-4", "mpeg4"},
                                     {"MPEG-4", "mpeg4"},
                                     {"3gp", "3gp"},
                                     {"3g2", "3g2"},
                                     {"xvid", "libxvid"},
                                     {"XviD", "libxvid"},
                                     {"mov", "mov"},
                                     {"wmv1", "wmv1"},
                                     {"wmv2", "wmv2"},
                                     {"wmv3", "wmv3"},
                                     {"flv", "flv"},
                                     {"swf", "swf"},
                                     {"msmpeg4", "msmpeg4"},
                                     {"msmpeg4v1", "msmpeg4v1"},
                                     {"msmpeg4v2", "msmpeg4v2"},
                                     {"mpeg1video", "mpeg1video"},
                                     {"mpeg2video", "mpeg2video"},
                                     {"h263", "h263"},
                                     {"h263p", "h263p"},
                                     {"rawvideo", "rawvideo"},
                                     {"rv10", "rv10"},
                                     {"rv20", "rv20"},
                                     {"dvvideo", "dvvideo"},
                                     {"huffyuv", "huffyuv"},
                                     {"ljpeg", "ljpeg"},
                                     {"mjpeg", "mjpeg"},
                                     {"svq1", "svq1"},
                                     {"zlib", "zlib"},
                                     {"h264", "libx264"},
                                     {"H264", "libx264"},
                                     {"h265", "libx265"},
                                     {"AV1", "libsvtav1"},
                                     {"vp9", "libvpx-vp9"},
                                     {"copy", "copy"},
                                     {"hevc", nullptr},
                                     {"mpeg-4 ", nullptr},
                                     {"", nullptr}});
    // IsH264 ignores case as well: "H264" counts, and another encoder of the same family does not.
    EXPECT_TRUE(IsH264(QStringLiteral("H264")));
    EXPECT_FALSE(IsH264(QStringLiteral("h263")));
}

TEST(SettingsValuesGuiTest, AudioEncoderTextsStoreTheirEncoders) {
    // Case is ignored here too. A trailing space is tolerated for "pcm_mulaw " but a leading one
    // is not for " aac". "vorbis" is only a stored value, not a text the box offers, so it maps to
    // nothing.
    ExpectTable(&AudioEncoderValue, {{"mp3", "libmp3lame"},
                                     {"MP3", "libmp3lame"},
                                     {"ogg", "vorbis"},
                                     {"mp2", "mp2"},
                                     {"aac", "libfaac"},
                                     {"ac-3", "ac3"},
                                     {"flac", "flac"},
                                     {"alac", "alac"},
                                     {"libamr_nb", "libopencore_amrnb"},
                                     {"adpcm_swf", "adpcm_swf"},
                                     {"adpcm_yamaha", "adpcm_yamaha"},
                                     {"pcm-8bit", "pcm_s8"},
                                     {"pcm-16bit", "pcm_s16be"},
                                     {"pcm-24bit", "pcm_s24be"},
                                     {"pcm-32bit", "pcm_s32be"},
                                     {"pcm-32bit float", "pcm_f32be"},
                                     {"pcm-64bit float", "pcm_f64be"},
                                     {"ccitt a-law(8-bit)", "pcm_alaw"},
                                     {"CCITT mu-law(8-bit)", "pcm_mulaw"},
                                     {"ima adpcm(4-bit)", "adpcm_ima_qt"},
                                     {"gsm", "libgsm"},
                                     {"pcm_s16", "pcm_s16le"},
                                     {"pcm_u16", "pcm_u16le"},
                                     {"pcm_alaw", "pcm_alaw"},
                                     {"pcm_mulaw ", "pcm_mulaw"},
                                     {"pcm_mulaw", "pcm_mulaw"},
                                     {"adpcm_ms", "adpcm_ms"},
                                     {"adpcm_ima_wav", "adpcm_ima_wav"},
                                     {"wma1", "wmav1"},
                                     {"wma2", "wmav2"},
                                     {"opus", "libopus"},
                                     {"copy", "copy"},
                                     {"vorbis", nullptr},
                                     {" aac", nullptr},
                                     {"", nullptr}});
    // IsGsm ignores case but, unlike the encoder table, not a trailing space.
    EXPECT_TRUE(IsGsm(QStringLiteral("GSM")));
    EXPECT_FALSE(IsGsm(QStringLiteral("gsm ")));
}

TEST(SettingsValuesGuiTest, ChannelItemsStoreTheirCounts) {
    // Channel texts are matched ignoring case ("Stereo 2 Channels" stores 2). "as source" stores
    // itself, and texts outside the table such as "5.1" store nothing.
    ExpectTable(&ChannelValue, {{"as source", "as source"},
                                {"mono 1 channel", "1"},
                                {"Stereo 2 Channels", "2"},
                                {"5.1", nullptr},
                                {"", nullptr}});
}

// VolumeValue reports separately whether the text reads as a number and which value, if any, is
// stored. Listed percentages store percent × 256 / 100, e.g. 75% gives 192 and 400% gives 1024. A
// percentage off the list (110%, 0%, -100%) counts as a number but stores nothing. Text that is
// not numeric, including a lone "%", is neither. A bare "1000" is expected to store 256.
TEST(SettingsValuesGuiTest, VolumePercentagesOfTheListStoreTheirScaleAndOthersNothing) {
    const struct {
        const char* item;
        bool number;
        const char* value;
    } cases[] = {{"25%", true, "64"},     {"50%", true, "128"},     {"75%", true, "192"},
                 {"100%", true, "256"},   {"125%", true, "320"},    {"150%", true, "384"},
                 {"175%", true, "448"},   {"200%", true, "512"},    {"250%", true, "640"},
                 {"300%", true, "768"},   {"350%", true, "896"},    {"400%", true, "1024"},
                 {"110%", true, nullptr}, {"0%", true, nullptr},    {"-100%", true, nullptr},
                 {"1000", true, "256"},   {"loud", false, nullptr}, {"%", false, nullptr},
                 {"", false, nullptr}};
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.item);
        // Number is checked for every row, even when no value is stored.
        const VolumeChoice choice = VolumeValue(QString::fromLatin1(entry.item));
        EXPECT_EQ(choice.Number, entry.number);
        if (entry.value == nullptr) {
            EXPECT_FALSE(choice.Value.has_value());
        } else {
            ASSERT_TRUE(choice.Value.has_value());
            EXPECT_EQ(choice.Value->toStdString(), entry.value);
        }
    }
}

// The zoom list has three fixed items whose positions map to the stored keywords both ways.
// ZoomIndex ignores case ("PAN" gives 2). Any keyword it does not know, and the empty text, gives
// 0, the Full screen item. ZoomKeyword of -1 also gives "full".
TEST(SettingsValuesGuiTest, ZoomIndexesAndKeywordsMatchAndUnknownKeywordsShowFullScreen) {
    EXPECT_EQ(ZoomItems(), (QStringList{"Full screen", "Letterbox", "Pan and Scan"}));
    const struct {
        int index;
        const char* keyword;
    } pairs[] = {{0, "full"}, {1, "lbox"}, {2, "pan"}};
    for (const auto& pair : pairs) {
        // Each index gives its keyword, and that keyword gives the same index back.
        EXPECT_EQ(ZoomKeyword(pair.index).toStdString(), pair.keyword);
        EXPECT_EQ(ZoomIndex(QString::fromLatin1(pair.keyword)), pair.index);
    }
    EXPECT_EQ(ZoomIndex(QStringLiteral("PAN")), 2);
    EXPECT_EQ(ZoomIndex(QStringLiteral("center")), 0);
    EXPECT_EQ(ZoomIndex(QString()), 0);
    EXPECT_EQ(ZoomKeyword(-1).toStdString(), "full");
}

// One row for a value check: the typed text, the expected verdict and the text the check hands
// back. In every row below that text is empty for Invalid.
struct CheckCase {
    const char* text;
    Checked::Verdict verdict;
    const char* result;  // the kept or corrected text
};

// Runs each text through a Checked-returning check and compares both its verdict and the text it
// returns.
void ExpectChecks(Checked (*check)(const QString&), std::initializer_list<CheckCase> cases) {
    for (const CheckCase& entry : cases) {
        SCOPED_TRACE(entry.text);
        const Checked checked = check(QString::fromLatin1(entry.text));
        EXPECT_EQ(checked.Result, entry.verdict);
        EXPECT_EQ(checked.Text.toStdString(), entry.result);
    }
}

// Short names keep the case tables readable.
constexpr auto Fine = Checked::Verdict::Fine;
constexpr auto Invalid = Checked::Verdict::Invalid;
constexpr auto Corrected = Checked::Verdict::Corrected;

TEST(SettingsValuesGuiTest, FrameSizesAreCheckedAndOddSidesCorrectedDownToEven) {
    // Sides must be whole numbers written as WIDTHxHEIGHT, each at most 8192. An odd side is
    // lowered by one and a side below 2 becomes 2, giving Corrected. For example, 721x481 gives
    // 720x480 and 1x479 gives 2x478. Signs, a missing side, a missing or second x, and sides over
    // 8192 are Invalid. "as source" passes in any case and comes back in lower case.
    ExpectChecks(&CheckFrameSize, {{"720x480", Fine, "720x480"},
                                   {"721x481", Corrected, "720x480"},
                                   {"0x0", Corrected, "2x2"},
                                   {"1x479", Corrected, "2x478"},
                                   {"8192x8192", Fine, "8192x8192"},
                                   {"8193x480", Invalid, ""},
                                   {"720x9000", Invalid, ""},
                                   {"720480", Invalid, ""},
                                   {"abc", Invalid, ""},
                                   {"", Invalid, ""},
                                   {"x480", Invalid, ""},
                                   {"720x", Invalid, ""},
                                   {"-720x480", Invalid, ""},
                                   {"72x0x480", Invalid, ""},
                                   {"as source", Fine, "as source"},
                                   {"As Source", Fine, "as source"}});
}

TEST(SettingsValuesGuiTest, BitRatesSampleRatesAndFrameRatesAreChecked) {
    // Video bit rates are whole numbers from 1 to 2147483; the next number up, decimals, signs and
    // units are Invalid.
    ExpectChecks(&CheckVideoBitRate, {{"768", Fine, "768"},
                                      {"2147483", Fine, "2147483"},
                                      {"2147484", Invalid, ""},
                                      {"0", Invalid, ""},
                                      {"-5", Invalid, ""},
                                      {"7.5", Invalid, ""},
                                      {"12k", Invalid, ""},
                                      {"", Invalid, ""},
                                      {"AS SOURCE", Fine, "as source"}});
    // Audio bit rates may carry one decimal point, so 96.5 passes while 1.2.8 does not. Values too
    // small (0.0001) or too large (3000000) are Invalid.
    ExpectChecks(&CheckAudioBitRate, {{"128", Fine, "128"},
                                      {"96.5", Fine, "96.5"},
                                      {"0", Invalid, ""},
                                      {"0.0001", Invalid, ""},
                                      {"-64", Invalid, ""},
                                      {"1.2.8", Invalid, ""},
                                      {"3000000", Invalid, ""},
                                      {"as source", Fine, "as source"}});
    // Sample rates are whole numbers from 1 to 768000; a decimal such as 44.1 is Invalid.
    ExpectChecks(&CheckSampleRate, {{"44100", Fine, "44100"},
                                    {"768000", Fine, "768000"},
                                    {"768001", Invalid, ""},
                                    {"0", Invalid, ""},
                                    {"-8000", Invalid, ""},
                                    {"44.1", Invalid, ""},
                                    {"as source", Fine, "as source"}});
    // Frame rates may be decimal. 0, a fraction such as 30000/1001 and 1001 itself are Invalid, so
    // the accepted range ends somewhere below 1001.
    ExpectChecks(&CheckFrameRate, {{"29.97", Fine, "29.97"},
                                   {"25", Fine, "25"},
                                   {"0", Invalid, ""},
                                   {"1001", Invalid, ""},
                                   {"30000/1001", Invalid, ""},
                                   {"fast", Invalid, ""},
                                   {"as source", Fine, "as source"}});
}

// JudgeTypedCharacter gets the box, the key, the text the box would hold after the key, and the
// box's items. Number boxes take digits plus their own punctuation: one lowercase x in a frame
// size, one decimal point in an audio bit rate, none in a video bit rate. Letters pass only while
// the whole text still starts an item, ignoring case: "aS" starts "as source", "aq" starts
// nothing. An uppercase X, spaces and signs are refused.
TEST(SettingsValuesGuiTest, TypedCharactersAreTakenByTheirBoxesRules) {
    const QStringList sizes{"as source", "320x240", "640x480"};
    const QStringList rates{"as source", "22050", "44100"};
    const struct {
        TypedBox box;
        char typed;
        const char* result;
        KeyVerdict verdict;
    } cases[] = {
        {TypedBox::FrameSize, '7', "7", KeyVerdict::Take},
        {TypedBox::FrameSize, 'x', "720x", KeyVerdict::Take},
        {TypedBox::FrameSize, 'x', "720x4x", KeyVerdict::Refuse},
        {TypedBox::FrameSize, 'X', "720X", KeyVerdict::Refuse},
        {TypedBox::FrameSize, 'a', "a", KeyVerdict::Take},
        {TypedBox::FrameSize, 'S', "aS", KeyVerdict::Take},
        {TypedBox::FrameSize, 'q', "aq", KeyVerdict::Refuse},
        {TypedBox::VideoBitRate, '5', "1245", KeyVerdict::Take},
        {TypedBox::VideoBitRate, 'k', "12k", KeyVerdict::Refuse},
        {TypedBox::VideoBitRate, '.', "12.", KeyVerdict::Refuse},
        {TypedBox::VideoBitRate, 'a', "a", KeyVerdict::Take},
        {TypedBox::SampleRate, '-', "-", KeyVerdict::Refuse},
        {TypedBox::SampleRate, 'e', "as source", KeyVerdict::Take},
        {TypedBox::AudioBitRate, '.', "96.", KeyVerdict::Take},
        {TypedBox::AudioBitRate, '.', "96.5.", KeyVerdict::Refuse},
        {TypedBox::AudioBitRate, ' ', "96 ", KeyVerdict::Refuse},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.result);
        // Frame-size rows are judged against size items and all others against rate items, because
        // letters are matched with the items.
        const QStringList& items = entry.box == TypedBox::FrameSize ? sizes : rates;
        EXPECT_EQ(JudgeTypedCharacter(entry.box, QLatin1Char(entry.typed),
                                      QString::fromLatin1(entry.result), items),
                  entry.verdict);
    }
    // Digits of other scripts are no numbers for the engine.
    EXPECT_EQ(
        JudgeTypedCharacter(TypedBox::SampleRate, QChar(0x0663), QString(QChar(0x0663)), rates),
        KeyVerdict::Refuse);
}

TEST(SettingsValuesGuiTest, H264ExtrasAreCopiedOnlyWhenTheEncoderCanUseThem) {
    // The catalogue goes into a scratch folder, so H264Extras reads only the two groups written
    // here.
    const quillo::testing::TempFolder folder;
    const profiles::ProfileFiles files{folder / "settings.ini", folder / "catalogue.ini"};
    // Usability is judged key by key. 0 is dropped for paraBufferSize but kept for paraCoder,
    // while -1 is dropped for both paraQscale and paraCoder. "25x" is not a number and is dropped;
    // "false" drops paraBitExact and "TRUE" keeps it.
    quillo::testing::WriteFile(files.Catalogue,
                               "[formatInfo7]\nparaBitExact=TRUE\nparaMaxBitrate=4000\n"
                               "paraBufferSize=0\nparaLevel=31\nparaQscale=-1\nparaGop=25x\n"
                               "paraCoder=0\n[formatInfo8]\nparaBitExact=false\nparaCoder=-1\n"
                               "paraGop=250\n");
    using Extras = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(H264Extras(files, 7), (Extras{{"paraBitExact", "TRUE"},
                                            {"paraMaxBitrate", "4000"},
                                            {"paraLevel", "31"},
                                            {"paraCoder", "0"}}));
    EXPECT_EQ(H264Extras(files, 8), (Extras{{"paraGop", "250"}}));
    // A code with no group in the catalogue gives no extras.
    EXPECT_EQ(H264Extras(files, 9), Extras{});
}

}  // namespace
}  // namespace quillo::gui::settings_values
