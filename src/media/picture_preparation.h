#pragma once

// What decoded pictures go through before anything sizes, crops or draws on them, in the
// conversion and in the preview alike: interlaced pictures are woven into whole ones, turned
// pictures are turned upright, HDR pictures become SDR BT.709, and, where something is drawn on
// them, non-square pixels become square. A picture that needs none of it goes on untouched,
// without a filter or a copy.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/frame.h>
}

#include "media/library_pointers.h"
#include "media/source_picture.h"
#include "media/video_filter_graph.h"

namespace quillo::media {

// What the caller wants done; each step still runs only for pictures that need it.
struct PreparationWishes {
    bool turnUpright = true;        // by the stream's display matrix
    bool deinterlace = false;       // pictures flagged interlaced (and all, once one was)
    bool deinterlaceEvery = false;  // every picture, flagged or not
    bool toSdr = true;              // PQ and HLG pictures to SDR BT.709, 8 bits
    bool squarePixels = false;      // stretch non-square pixels to square ones
};

// The steps one picture needs, and the chain of filters that does them.
struct PreparationSteps {
    bool deinterlaceFlagged = false;
    bool deinterlaceEvery = false;
    int rotation = 0;                          // clockwise degrees
    DynamicRange light = DynamicRange::drSdr;  // drSdr: no tone mapping
    AVColorPrimaries primaries = AVCOL_PRI_BT2020;
    AVColorSpace matrix = AVCOL_SPC_BT2020_NCL;
    AVColorRange range = AVCOL_RANGE_MPEG;
    double peakNits = 0;  // of the HDR pictures; 0: not known
    int squareWidth = 0;  // 0: the pixels stay as they are
    int squareHeight = 0;

    bool Any() const {
        return deinterlaceFlagged || deinterlaceEvery || rotation != 0 ||
               light != DynamicRange::drSdr || squareWidth > 0;
    }
    friend bool operator==(const PreparationSteps&, const PreparationSteps&) = default;
};

// The filter text for the steps: deinterlace, turn, tone map, square, in that order.
std::string PreparationChain(const PreparationSteps& steps);

// The reference white of HDR pictures, which becomes the white of the SDR picture (BT.2408).
inline constexpr double HdrReferenceWhiteNits = 203.0;

class PicturePreparation {
public:
    // timeBase: of the pictures' pts, kept through the filters.
    PicturePreparation(const SourcePicture& source, const PreparationWishes& wishes,
                       AVRational timeBase);
    ~PicturePreparation();
    PicturePreparation(const PicturePreparation&) = delete;
    PicturePreparation& operator=(const PicturePreparation&) = delete;

    // What comes out for the stream's pictures as its parameters describe them: size, pixel
    // shape and format. The first picture may still switch deinterlacing on; that keeps them.
    int Width() const { return width_; }
    int Height() const { return height_; }
    AVRational SampleAspect() const { return sampleAspect_; }
    AVPixelFormat PixelFormat() const { return pixelFormat_; }
    // The steps the stream's pictures take as its parameters describe them.
    const PreparationSteps& Expected() const { return expected_; }

    // Takes a decoded picture. True: the filters have it (they keep their own reference).
    // False: it needs nothing and goes on as it is, after what Pull still hands out. Pull
    // until it gives nothing after every Push, so that pictures keep their order. Throws
    // MediaError naming the chain when the filters cannot be made or refuse the picture.
    bool Push(AVFrame& picture);
    // The next prepared picture into an empty frame; false when none is ready.
    bool Pull(AVFrame* picture);
    // No more pictures: the filters hand out those they hold through Pull.
    void Finish();
    // Drops what the filters hold, as after a seek; the next picture starts afresh.
    void Reset();
    // How many filter graphs were made so far (none for pictures that need nothing).
    int GraphsMade() const { return graphsMade_; }

private:
    PreparationSteps StepsFor(const AVFrame& picture);
    void Build(const AVFrame& picture, const PreparationSteps& steps);
    bool PullFromGraph(AVFrame* picture);
    // The old graph's pictures go to the queue, so none is lost when the graph changes.
    void Retire();

    SourcePicture source_;
    PreparationWishes wishes_;
    AVRational timeBase_;
    PreparationSteps expected_;
    int width_ = 0;
    int height_ = 0;
    AVRational sampleAspect_{1, 1};
    AVPixelFormat pixelFormat_ = AV_PIX_FMT_NONE;

    bool interlacedSeen_ = false;
    std::unique_ptr<VideoFilterGraph> graph_;
    PreparationSteps graphSteps_;
    int graphWidth_ = 0;
    int graphHeight_ = 0;
    AVPixelFormat graphFormat_ = AV_PIX_FMT_NONE;
    bool finished_ = false;
    std::deque<FramePtr> retired_;
    int graphsMade_ = 0;
};

}  // namespace quillo::media
