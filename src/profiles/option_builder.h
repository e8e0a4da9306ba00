#pragma once

#include <optional>
#include <string>
#include <vector>

#include "converter/conversion_options.h"
#include "media/source_picture.h"
#include "profiles/profile_files.h"
#include "profiles/prompter.h"

namespace quillo::profiles {

// What the media probe found in a job's source that a profile needs.
struct SourceFacts {
    int VideoStreamCount = 0;  // 0 = no video
    // The first video stream's pictures: stored size (<= 0 unknown), pixel shape, turn, fields.
    // The zoom works on them as shown: upright, with square pixels.
    media::SourcePicture Picture;
    double FrameRate = 0;     // of the first video stream, pictures per second; 0 unknown
    int VideoBitRate = 0;     // bit/s
    int AudioSampleRate = 0;  // first audio stream, Hz
    int AudioBitRate = 0;     // bit/s
    bool HasSound = false;
    // The first attached picture (a song's cover art), which is no video; Width 0: none.
    media::SourcePicture CoverArt;
    // What copying streams as they are needs: the codecs (the libraries' short names, "h264"),
    // and every stream of the file in its order, cover art included.
    std::string VideoCodec{};
    std::string AudioCodec{};
    int AudioChannels = 0;
    struct Stream {
        int Index = 0;
        AVMediaType Kind = AVMEDIA_TYPE_UNKNOWN;
        std::string Codec{};
    };
    std::vector<Stream> Streams{};
};

// The part of a job's record that shapes its picture.
struct JobFraming {
    std::string ZoomMode = "lbox";  // "full", "lbox", "pan" or "center"
    int CropTop = 0;
    int CropBottom = 0;
    int CropLeft = 0;
    int CropRight = 0;
    bool PictureEffects = false;  // colour adjustments or watermarks drawn on the pictures
};

// Why the profile with that code cannot convert the source: "has neither picture nor sound",
// "has no sound to convert" for a profile that makes sound files, an encoder the program does
// not know or the output file cannot hold, or a crop or picture effects on a job whose profile
// copies the streams as they are; nullopt when it can. A source without a picture still goes
// through a video profile: it gets a still picture.
std::optional<std::string> ProfileRefusal(const ProfileFiles& files, int profileCode,
                                          const SourceFacts& source, const JobFraming& job = {});

// Fills the output and input records of one job from the profile with that code. The records
// come initialised, with the job's trim and crop already copied in. A frame size the profile
// cannot give is asked about through the prompter. A catalogue range list that is not a
// number raises a MediaError with the conversion message; a catalogue fallback that is not a
// positive number is not used, and leaves its option unset.
void BuildProfileOptions(const ProfileFiles& files, int profileCode, const JobFraming& job,
                         const SourceFacts& source, converter::OutputOptions& output,
                         converter::InputOptions& input, Prompter& prompter);

// True when the source's value lies inside the range the profile's catalogue list accepts.
// parameter: "audiosamplerate" (Hz), "audiobitrate" or "videobitrate" (bit/s; the catalogue
// lists bit rates in kbit/s).
bool SourceValueInRange(const ProfileFiles& files, const std::string& parameter, double sourceValue,
                        int profileCode);

// The picture part of the builder on its own: the zoom mode applied to a frame size W x H for
// a source shown at SW x SH (upright, square pixels), writing frame size, aspect ratio and crop
// fields of output and returning the filter text. The job's crop margins are in the shown
// source's pixels, and so are the crop fields written. outputPixelAspect is the shape of the
// output's pixels: 1:1 but for targets that are shown at a fixed 4:3 or 16:9.
std::string ApplyZoom(const JobFraming& job, int width, int height, int sourceWidth,
                      int sourceHeight, converter::OutputOptions& output,
                      AVRational outputPixelAspect = {1, 1});

}  // namespace quillo::profiles
