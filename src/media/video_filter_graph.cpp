/*
 * Builds and drives a libavfilter graph for video pictures. The constructor creates a buffer
 * source and adds a crop filter and a scale filter only when they are needed. It then parses the
 * chain text between the last of these filters and a buffersink that allows one pixel format, and
 * configures the graph. Any failure frees the graph and rethrows. After construction, Push feeds
 * the source, Pull drains the sink and Finish sends the single end marker. The size, aspect and
 * time accessors read the configured sink.
 */
#include "media/video_filter_graph.h"

#include <cstdio>

extern "C" {
#include <libavutil/opt.h>
}

#include "media/library_bindings.h"
#include "media/library_error.h"
#include "media/media_error.h"

namespace quillo::media {

namespace {

using lib::avfilter;
using lib::avutil;

// snprintf cuts text longer than 511 characters and always ends it with a terminator.
std::string Text(const char* format, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// A negative library result becomes a MediaError naming the step and the library's reason. Zero
// and positive results pass.
void Check(int result, const std::string& step) {
    if (result < 0) {
        throw MediaError(step + ": " + LibraryErrorText(result));
    }
}

// An empty argument string is passed as null, so the filter starts with its defaults.
AVFilterContext* CreateFilter(AVFilterGraph* graph, const char* filterName, const char* name,
                              const std::string& arguments) {
    const AVFilter* filter = avfilter.avfilter_get_by_name(filterName);
    if (filter == nullptr) {
        throw MediaError(std::string("no such filter: ") + filterName);
    }
    AVFilterContext* context = nullptr;
    Check(avfilter.avfilter_graph_create_filter(&context, filter, name,
                                                arguments.empty() ? nullptr : arguments.c_str(),
                                                nullptr, graph),
          std::string("cannot create the ") + filterName + " filter");
    return context;
}

// An in/out list entry for the chain parser; the parser frees what it is given.
AVFilterInOut* Endpoint(const char* label, AVFilterContext* context) {
    AVFilterInOut* endpoint = avfilter.avfilter_inout_alloc();
    if (endpoint == nullptr) {
        throw MediaError("Not enough memory");
    }
    // With pad_idx 0 and no next entry, this makes a one-entry list bound to pad 0 of the given
    // filter.
    endpoint->name = avutil.av_strdup(label);
    endpoint->filter_ctx = context;
    endpoint->pad_idx = 0;
    endpoint->next = nullptr;
    return endpoint;
}

}  // namespace

VideoFilterGraph::VideoFilterGraph(const Settings& settings) {
    graph_ = avfilter.avfilter_graph_alloc();
    if (graph_ == nullptr) {
        throw MediaError("Not enough memory");
    }
    try {
        // A non-positive numerator means the aspect is unknown, so 0/1 is passed. A non-positive
        // denominator is printed as 1, so the source never gets a zero denominator.
        const AVRational aspect =
            settings.sampleAspectRatio.num > 0 ? settings.sampleAspectRatio : AVRational{0, 1};
        // The pixel format goes in as its enum number. The time base and aspect go in as num/den
        // pairs, for example time_base=1/1000000.
        source_ = CreateFilter(
            graph_, "buffer", "src",
            Text("video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d", settings.width,
                 settings.height, settings.pixelFormat, settings.timeBase.num,
                 settings.timeBase.den, aspect.num, aspect.den > 0 ? aspect.den : 1));
        sink_ = CreateFilter(graph_, "buffersink", "out", {});
        // Only the first entry's bytes are given, so the sink accepts exactly the output format.
        // Configuration then converts pictures to that format.
        const AVPixelFormat formats[] = {settings.outputPixelFormat, AV_PIX_FMT_NONE};
        Check(
            avutil.av_opt_set_bin(sink_, "pix_fmts", reinterpret_cast<const std::uint8_t*>(formats),
                                  sizeof(formats[0]), AV_OPT_SEARCH_CHILDREN),
            "cannot set the pixel format of the sink");

        AVFilterContext* last = source_;
        // The cropped size is computed even without a crop, because it decides whether scaling is
        // needed.
        const bool crop = settings.cropTop != 0 || settings.cropBottom != 0 ||
                          settings.cropLeft != 0 || settings.cropRight != 0;
        // For example, a width of 1920 with cropLeft 8 and cropRight 8 gives 1904.
        const int croppedWidth = settings.width - settings.cropLeft - settings.cropRight;
        const int croppedHeight = settings.height - settings.cropTop - settings.cropBottom;
        if (crop) {
            // Named, because the crop filter orders its numbers width first.
            AVFilterContext* cropFilter =
                CreateFilter(graph_, "crop", "crop",
                             Text("x=%d:y=%d:w=%d:h=%d", settings.cropLeft, settings.cropTop,
                                  croppedWidth, croppedHeight));
            Check(avfilter.avfilter_link(last, 0, cropFilter, 0), "cannot link the crop filter");
            last = cropFilter;
        }
        // Full-range pictures in an ordinary YUV format say so only in their tags: the scaler
        // is told, so that the levels come out as the sink's format holds them.
        const bool rangeChanges = settings.inputRange != AVCOL_RANGE_UNSPECIFIED &&
                                  settings.outputRange != AVCOL_RANGE_UNSPECIFIED &&
                                  settings.inputRange != settings.outputRange;
        // For example, 1904x1080 cropped pictures wanted at 1280x720 produce scale arguments
        // "1280:720:flags=N". Range options are appended only when the two known ranges differ.
        if (croppedWidth != settings.outputWidth || croppedHeight != settings.outputHeight ||
            rangeChanges) {
            std::string arguments =
                Text("%d:%d:flags=%u", settings.outputWidth, settings.outputHeight,
                     static_cast<unsigned>(settings.scalerFlags));
            if (rangeChanges) {
                arguments += Text(":in_range=%s:out_range=%s",
                                  settings.inputRange == AVCOL_RANGE_JPEG ? "full" : "limited",
                                  settings.outputRange == AVCOL_RANGE_JPEG ? "full" : "limited");
            }
            AVFilterContext* scale = CreateFilter(graph_, "scale", "scale", arguments);
            Check(avfilter.avfilter_link(last, 0, scale, 0), "cannot link the scale filter");
            last = scale;
        }
        // These flags also apply to scale filters that the graph inserts on its own during
        // configuration, such as the conversion to the sink's format.
        graph_->scale_sws_opts =
            avutil.av_strdup(Text("flags=%u", static_cast<unsigned>(settings.scalerFlags)).c_str());

        // The names are labels in the chain text: "in" is the last built filter's output that
        // feeds the chain, and "out" is the sink input that receives it.
        AVFilterInOut* outputs = Endpoint("in", last);
        AVFilterInOut* inputs = Endpoint("out", sink_);
        const int parsed = avfilter.avfilter_graph_parse_ptr(graph_, settings.chain.c_str(),
                                                             &inputs, &outputs, nullptr);
        // Both lists are freed before the parse result is checked, so they are freed on failure
        // too.
        avfilter.avfilter_inout_free(&inputs);
        avfilter.avfilter_inout_free(&outputs);
        Check(parsed, "cannot parse \"" + settings.chain + "\"");
        // Configuration runs only after every link exists, because it negotiates formats across
        // the whole graph.
        Check(avfilter.avfilter_graph_config(graph_, nullptr), "cannot configure the filters");
    } catch (...) {
        // Freeing the graph also frees its filters and sets graph_ to null. No constructed object
        // remains after the rethrow.
        avfilter.avfilter_graph_free(&graph_);
        throw;
    }
}

VideoFilterGraph::~VideoFilterGraph() {
    // The free is skipped when the graph was never built or the bound free function is null.
    if (graph_ != nullptr && avfilter.avfilter_graph_free != nullptr) {
        avfilter.avfilter_graph_free(&graph_);
    }
}

int VideoFilterGraph::OutputWidth() const {
    return avfilter.av_buffersink_get_w(sink_);
}

int VideoFilterGraph::OutputHeight() const {
    return avfilter.av_buffersink_get_h(sink_);
}

AVRational VideoFilterGraph::OutputSampleAspectRatio() const {
    return avfilter.av_buffersink_get_sample_aspect_ratio(sink_);
}

// KEEP_REF makes the source take its own reference, so the caller still owns frame afterwards.
bool VideoFilterGraph::Push(AVFrame* frame) {
    return avfilter.av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF) >= 0;
}

bool VideoFilterGraph::Pull(AVFrame* frame) {
    return avfilter.av_buffersink_get_frame(sink_, frame) >= 0;
}

// A null frame marks the end of the stream. finished_ makes sure it is sent only once, and later
// calls return false.
bool VideoFilterGraph::Finish() {
    if (finished_) {
        return false;
    }
    finished_ = true;
    return avfilter.av_buffersrc_add_frame_flags(source_, nullptr, 0) >= 0;
}

AVRational VideoFilterGraph::TimeBase() const {
    return avfilter.av_buffersink_get_time_base(sink_);
}

// Rescales from the sink's time base to microseconds; for example, pts 90 in 1/90000 gives 1000.
std::int64_t VideoFilterGraph::TimeOf(const AVFrame& frame) const {
    if (frame.pts == AV_NOPTS_VALUE) {
        return AV_NOPTS_VALUE;
    }
    return avutil.av_rescale_q(frame.pts, avfilter.av_buffersink_get_time_base(sink_),
                               AVRational{1, 1'000'000});
}

}  // namespace quillo::media
