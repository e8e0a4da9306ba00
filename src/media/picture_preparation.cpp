/*
 * Turns what each decoded picture needs into a PreparationSteps value, renders those steps as a
 * filter chain, and runs pictures through a VideoFilterGraph built for them. Push works out the
 * steps with StepsFor and keeps the current graph only while the steps, size and pixel format stay
 * the same. Otherwise it finishes the old graph and drains it into the retired_ queue, then builds
 * a new graph, or none when the picture needs nothing. Pull hands out retired pictures first and
 * then the live graph's, with pts rescaled into the caller's time base. Finish flushes the graph,
 * and Reset drops everything it holds.
 */
#include "media/picture_preparation.h"

#include <algorithm>
#include <cstdio>

extern "C" {
#include <libavutil/mastering_display_metadata.h>
}

#include "media/library_bindings.h"
#include "media/media_error.h"

namespace quillo::media {

namespace {

// HDR masters are graded for displays of about this peak when the file does not say.
constexpr double TypicalHdrPeakNits = 1000.0;

// Fixed three decimals, so 203.0 becomes "203.000" and 1000/203 becomes "4.926".
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// `unspecified` means "not said". E.g. a picture with AVCOL_PRI_UNSPECIFIED in a BT.709 stream
// gives BT.709; if both are unspecified, the fallback wins.
template <typename Value>
Value Known(Value fromPicture, Value fromStream, Value fallback, Value unspecified) {
    if (fromPicture != unspecified) {
        return fromPicture;
    }
    return fromStream != unspecified ? fromStream : fallback;
}

// The brightest light of the pictures in nits, from what the encoder stored with them.
double PeakNits(const AVFrame& picture) {
    // The content light level's MaxCLL is preferred; zero there counts as not stored.
    if (const AVFrameSideData* data =
            lib::avutil.av_frame_get_side_data(&picture, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL)) {
        const auto* light = reinterpret_cast<const AVContentLightMetadata*>(data->data);
        if (light->MaxCLL > 0) {
            return light->MaxCLL;
        }
    }
    // Falls back to the mastering display's peak, a rational used only when it is flagged and
    // positive. E.g. 10000000/10000 gives 1000 nits.
    if (const AVFrameSideData* data = lib::avutil.av_frame_get_side_data(
            &picture, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA)) {
        const auto* mastering = reinterpret_cast<const AVMasteringDisplayMetadata*>(data->data);
        if (mastering->has_luminance != 0 && mastering->max_luminance.den > 0 &&
            mastering->max_luminance.num > 0) {
            return av_q2d(mastering->max_luminance);
        }
    }
    // 0 means unknown; PreparationChain then assumes TypicalHdrPeakNits.
    return 0.0;
}

}  // namespace

std::string PreparationChain(const PreparationSteps& steps) {
    std::string chain;
    // Filters are joined with commas, and the first one gets no leading comma.
    const auto add = [&chain](const std::string& filter) {
        chain += chain.empty() ? filter : "," + filter;
    };
    if (steps.deinterlaceEvery || steps.deinterlaceFlagged) {
        // One picture out for each in, both fields used; it looks one picture ahead.
        add(std::string("bwdif=mode=send_frame:parity=auto:deint=") +
            (steps.deinterlaceEvery ? "all" : "interlaced"));
    }
    // Any other value, 0 included, adds no turning filter.
    switch (steps.rotation) {
        case 90:
            add("transpose=dir=clock");
            break;
        case 180:
            add("hflip,vflip");
            break;
        case 270:
            add("transpose=dir=cclock");
            break;
        default:
            break;
    }
    if (steps.light != DynamicRange::drSdr) {
        // Into linear light with the HDR reference white as 1.0, to BT.709 primaries, the
        // highlights above the knee rolled off towards the peak, then BT.709 video levels
        // dithered to 8 bits.
        const int transfer =
            steps.light == DynamicRange::drPq ? AVCOL_TRC_SMPTE2084 : AVCOL_TRC_ARIB_STD_B67;
        // The tonemap peak is relative to reference white. E.g. 1000 nits gives 1000/203 ≈ 4.926,
        // and a peak under 203 nits is clamped to 1.0.
        const double peak = steps.peakNits > 0 ? steps.peakNits : TypicalHdrPeakNits;
        // zscale takes the library's enum values as numbers. Only AVCOL_RANGE_JPEG counts as full;
        // unspecified is treated as limited.
        add("zscale=tin=" + std::to_string(transfer) + ":pin=" + std::to_string(steps.primaries) +
            ":min=" + std::to_string(steps.matrix) +
            ":rin=" + (steps.range == AVCOL_RANGE_JPEG ? "full" : "limited") +
            ":t=linear:npl=" + Number(HdrReferenceWhiteNits) + ",format=gbrpf32le");
        add("zscale=p=bt709");
        add("tonemap=tonemap=mobius:param=0.6:desat=0:peak=" +
            Number(std::max(1.0, peak / HdrReferenceWhiteNits)));
        add("zscale=t=bt709:m=bt709:r=limited:d=ordered,format=yuv420p");
    }
    if (steps.squareWidth > 0) {
        // setsar=1 marks the stretched pixels as square for what follows.
        add("scale=w=" + std::to_string(steps.squareWidth) +
            ":h=" + std::to_string(steps.squareHeight) + ",setsar=1");
    }
    return chain;
}

// expected_ is worked out from the stream's parameters alone, for Width, Height, SampleAspect,
// PixelFormat and Expected. The pictures themselves may differ, which StepsFor handles.
PicturePreparation::PicturePreparation(const SourcePicture& source, const PreparationWishes& wishes,
                                       AVRational timeBase)
    : source_(source), wishes_(wishes), timeBase_(timeBase) {
    // Pictures left as stored are "upright" as they are.
    if (!wishes.turnUpright) {
        // A zero rotation also makes UprightWidth, UprightHeight and UprightSampleAspect ignore
        // the display matrix.
        source_.Rotation = 0;
    }
    expected_.deinterlaceEvery = wishes.deinterlaceEvery;
    expected_.deinterlaceFlagged =
        !wishes.deinterlaceEvery && wishes.deinterlace && source_.Interlaced();
    expected_.rotation = source_.Rotation;
    if (wishes.toSdr) {
        expected_.light = source_.Light();
    }
    if (wishes.squarePixels && !source_.SquarePixels()) {
        expected_.squareWidth = source_.DisplayWidth();
        expected_.squareHeight = source_.DisplayHeight();
    }
    width_ = expected_.squareWidth > 0 ? expected_.squareWidth : source_.UprightWidth();
    // Squaring stretches only the width, so the height is always the upright height.
    height_ = source_.UprightHeight();
    sampleAspect_ = expected_.squareWidth > 0 ? AVRational{1, 1} : source_.UprightSampleAspect();
    // The tone-mapping chain always ends in yuv420p.
    pixelFormat_ =
        expected_.light != DynamicRange::drSdr ? AV_PIX_FMT_YUV420P : source_.PixelFormat;
}

PicturePreparation::~PicturePreparation() = default;

PreparationSteps PicturePreparation::StepsFor(const AVFrame& picture) {
    PreparationSteps steps;
    steps.deinterlaceEvery = wishes_.deinterlaceEvery;
    if (!wishes_.deinterlaceEvery && wishes_.deinterlace) {
        // Sticky: once a flagged picture or an interlaced stream is seen, every later picture is
        // deinterlaced, so the graph does not switch on and off with each picture's flag.
        interlacedSeen_ = interlacedSeen_ || picture.interlaced_frame != 0 || source_.Interlaced();
        steps.deinterlaceFlagged = interlacedSeen_;
    }
    steps.rotation = expected_.rotation;
    if (wishes_.toSdr) {
        steps.light = LightOf(Known(picture.color_trc, source_.Transfer, AVCOL_TRC_UNSPECIFIED,
                                    AVCOL_TRC_UNSPECIFIED));
        if (steps.light != DynamicRange::drSdr) {
            // The BT.2020 fallbacks are used only when neither the picture nor the stream states
            // the value.
            steps.primaries = Known(picture.color_primaries, source_.Primaries, AVCOL_PRI_BT2020,
                                    AVCOL_PRI_UNSPECIFIED);
            steps.matrix = Known(picture.colorspace, source_.Matrix, AVCOL_SPC_BT2020_NCL,
                                 AVCOL_SPC_UNSPECIFIED);
            steps.range = Known(picture.color_range, source_.Range, AVCOL_RANGE_MPEG,
                                AVCOL_RANGE_UNSPECIFIED);
            // The peak is read per picture and is part of the compared steps, so a picture with a
            // different peak makes Push build a new graph.
            steps.peakNits = PeakNits(picture);
        }
    }
    steps.squareWidth = expected_.squareWidth;
    steps.squareHeight = expected_.squareHeight;
    return steps;
}

// The graph's input is described by this picture's size and format, not by the stream's.
void PicturePreparation::Build(const AVFrame& picture, const PreparationSteps& steps) {
    VideoFilterGraph::Settings settings;
    settings.width = settings.outputWidth = picture.width;
    settings.height = settings.outputHeight = picture.height;
    settings.pixelFormat = static_cast<AVPixelFormat>(picture.format);
    settings.timeBase = timeBase_;
    // The stream's pixel shape: containers may say it where the pictures do not.
    settings.sampleAspectRatio = source_.SampleAspect;
    settings.outputPixelFormat =
        steps.light != DynamicRange::drSdr ? AV_PIX_FMT_YUV420P : settings.pixelFormat;
    settings.chain = PreparationChain(steps);
    graph_ = std::make_unique<VideoFilterGraph>(settings);
    // A fresh graph accepts pictures again after an earlier Finish.
    finished_ = false;
    ++graphsMade_;
    // These values are what Push compares the next picture against.
    graphSteps_ = steps;
    graphWidth_ = picture.width;
    graphHeight_ = picture.height;
    graphFormat_ = settings.pixelFormat;
}

void PicturePreparation::Retire() {
    if (!graph_) {
        return;
    }
    // Finishing first makes the old graph give up everything it still holds. The pictures go to
    // retired_ in order, so Pull returns them before any picture of the new graph.
    Finish();
    for (;;) {
        // A new frame for each pull, since each one stays in the queue.
        FramePtr held(lib::avutil.av_frame_alloc());
        if (!held) {
            throw MediaError("Not enough memory");
        }
        if (!PullFromGraph(held.get())) {
            break;
        }
        retired_.push_back(std::move(held));
    }
    graph_.reset();
}

bool PicturePreparation::Push(AVFrame& picture) {
    const PreparationSteps steps = StepsFor(picture);
    // A finished graph is never reused, so pictures pushed after Finish get a new graph.
    const bool sameGraph = graph_ && !finished_ && steps == graphSteps_ &&
                           picture.width == graphWidth_ && picture.height == graphHeight_ &&
                           picture.format == graphFormat_;
    if (!sameGraph) {
        Retire();
        // The old graph is already retired here, so its pictures still come out of Pull ahead of
        // this untouched one.
        if (!steps.Any()) {
            return false;
        }
        Build(picture, steps);
    }
    if (!graph_->Push(&picture)) {
        throw MediaError("The picture could not be prepared (" + PreparationChain(steps) + ")");
    }
    return true;
}

bool PicturePreparation::Pull(AVFrame* picture) {
    if (!retired_.empty()) {
        // Moving the reference leaves the queued frame empty before it is dropped.
        lib::avutil.av_frame_move_ref(picture, retired_.front().get());
        retired_.pop_front();
        return true;
    }
    // Without a graph there is nothing to pull, and the result is false.
    return graph_ && PullFromGraph(picture);
}

bool PicturePreparation::PullFromGraph(AVFrame* picture) {
    if (!graph_->Pull(picture)) {
        return false;
    }
    // Deinterlacers count in half pictures: the time goes back into the pictures' own unit.
    if (picture->pts != AV_NOPTS_VALUE) {
        // E.g. pts 4 in a graph time base of 1/50 becomes 2 in a timeBase_ of 1/25.
        picture->pts = lib::avutil.av_rescale_q(picture->pts, graph_->TimeBase(), timeBase_);
    }
    return true;
}

// Calling this again does not finish the graph twice. finished_ is set even without a graph, so
// the next Push builds a new one.
void PicturePreparation::Finish() {
    if (graph_ && !finished_) {
        graph_->Finish();
    }
    finished_ = true;
}

// Unlike Retire, this discards the queued pictures. interlacedSeen_ and graphsMade_ are kept.
void PicturePreparation::Reset() {
    graph_.reset();
    retired_.clear();
    finished_ = false;
}

}  // namespace quillo::media
