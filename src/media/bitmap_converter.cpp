/*
 * Converts decoded pictures to a 24-bit BGR bitmap and writes an edited bitmap back into a
 * picture. A picture already in the bitmap's layout is copied in row by row, and its rows are
 * remembered as the source. Any other picture goes through a cached swscale context into an owned
 * RGB buffer, and then into the bitmap. lastData_, lastLineSize_ and lastIsBuffer_ record which
 * rows filled the bitmap, so BitmapToPicture only works after a PictureToBitmap of the same size.
 * Each scaler keeps a key of the pictures it was set up for, so its levels are set again only when
 * they differ from those it already uses.
 */
#include "media/bitmap_converter.h"

#include <algorithm>
#include <cstring>

#include "media/source_picture.h"

namespace quillo::media {

namespace {

// The scaler reads the levels from the format's name only; a tag saying full range is passed
// on here. The YUV side is the source toRgb, else the target; RGB is always full. Telling it
// rebuilds the scaler's tables, so it is done only when the scaler was made anew for other
// pictures (with the levels its format's name gives) or is to change them: told holds what it
// was last told.
void MatchRange(SwsContext& scaler, bool madeAnew, bool& told, AVPixelFormat yuvFormat, bool toRgb,
                bool full) {
    // A rebuilt scaler uses the levels its format's name gives; otherwise it uses what it was last
    // told. For example, a fresh context for a format named limited, given a full-range frame, has
    // current false and full true, so the levels are set once; the next same-keyed call finds told
    // true and sets nothing.
    const bool current = madeAnew ? FullRangeFormat(yuvFormat) : told;
    told = full;
    if (current != full) {
        // Only the YUV side changes: the source range on the way to RGB, the destination range on
        // the way back.
        SetScalerLevels(scaler, toRgb ? std::optional<bool>(full) : std::nullopt,
                        toRgb ? std::nullopt : std::optional<bool>(full));
    }
}

}  // namespace

// Afterwards the next conversion allocates a new buffer and contexts, and BitmapToPicture fails
// until a picture is loaded again.
void BitmapConverter::ResetConverter() {
    bitmap_.reset();
    buffer_.reset();
    toRgb_.reset();
    fromRgb_.reset();
    toShown_.reset();
    fullRange_ = false;
    lastFullRange_ = false;
    toRgbRange_ = toShownRange_ = fromRgbRange_ = {};
    rgbFormat_ = AV_PIX_FMT_BGR24;
    bufferSize_ = 0;
    std::fill(std::begin(rgbData_), std::end(rgbData_), nullptr);
    std::fill(std::begin(rgbLineSize_), std::end(rgbLineSize_), 0);
    lastData_ = nullptr;
    lastLineSize_ = 0;
    lastIsBuffer_ = false;
}

bool BitmapConverter::PictureToBitmap(const AVFrame& frame) {
    // fullRange_ carries the frame's tag into ConvertToRgb only for this call; clearing it
    // afterwards keeps a later raw-pointer call from inheriting it.
    fullRange_ = frame.color_range == AVCOL_RANGE_JPEG;
    const bool converted =
        PictureToBitmap(frame.data, frame.linesize, static_cast<AVPixelFormat>(frame.format),
                        frame.height, frame.width);
    fullRange_ = false;
    return converted;
}

bool BitmapConverter::PictureToShownBitmap(const AVFrame& frame) {
    // An unchanged width means square pixels, so the ordinary path is used and the bitmap can
    // later be written back.
    const int width = SquarePixelWidth(frame.width, frame.sample_aspect_ratio);
    if (width == frame.width) {
        return PictureToBitmap(frame);
    }
    if (frame.height <= 0 || frame.data[0] == nullptr) {
        return false;
    }
    fullRange_ = frame.color_range == AVCOL_RANGE_JPEG;
    const bool converted =
        ConvertToRgb(frame.data, frame.linesize, static_cast<AVPixelFormat>(frame.format),
                     frame.height, frame.width, width);
    fullRange_ = false;
    if (!converted) {
        return false;
    }
    CopyIntoBitmap(width, frame.height);
    lastData_ = nullptr;  // of another size than the picture: nothing to write back into
    return true;
}

bool BitmapConverter::PictureToBitmap(const std::uint8_t* const* data, const int* lineSize,
                                      AVPixelFormat format, int height, int width) {
    if (width <= 0 || height <= 0 || data == nullptr || lineSize == nullptr || data[0] == nullptr) {
        return false;
    }
    // The caller's rows are used directly only if they are BGR24, have even dimensions and lines
    // exactly one scan line long.
    const bool needsConversion = format != rgbFormat_ || width % 2 != 0 || height % 2 != 0 ||
                                 lineSize[0] != Bitmap::ScanLineSize(width);
    if (needsConversion) {
        if (!ConvertToRgb(data, lineSize, format, height, width, width)) {
            return false;
        }
    } else {
        // No pixels are copied aside: lastData_ points into the caller's picture, so
        // BitmapToPicture later copies rows back instead of converting.
        lastData_ = data[0];
        lastLineSize_ = lineSize[0];
        lastIsBuffer_ = false;
    }
    CopyIntoBitmap(width, height);
    return true;
}

void BitmapConverter::CopyIntoBitmap(int width, int height) {
    if (!bitmap_) {
        bitmap_ = std::make_unique<Bitmap>();
    }
    if (bitmap_->Width() != width || bitmap_->Height() != height) {
        bitmap_->SetSize(width, height);
    }
    // Copying the shorter of the two line lengths overruns neither row.
    const std::size_t rowBytes =
        static_cast<std::size_t>(std::min(lastLineSize_, bitmap_->Stride()));
    for (int row = 0; row < height; ++row) {
        std::memcpy(bitmap_->ScanLine(row),
                    lastData_ + static_cast<std::ptrdiff_t>(row) * lastLineSize_, rowBytes);
    }
}

bool BitmapConverter::ConvertToRgb(const std::uint8_t* const* data, const int* lineSize,
                                   AVPixelFormat format, int height, int width, int targetWidth) {
    // The scaler aborts the process on a format it cannot read, rather than failing.
    if (format < 0 || lib::swscale.sws_isSupportedInput(format) == 0) {
        return false;
    }
    // Alignment 1 gives packed rows: 720x480 BGR24 needs 720*3*480 = 1,036,800 bytes, or 1,036,864
    // with the margin.
    const int pixels = lib::avutil.av_image_get_buffer_size(rgbFormat_, targetWidth, height, 1);
    if (pixels <= 0) {
        return false;
    }
    // The scaler's vector code may write a few bytes past the last row.
    const int size = pixels + WritePastEnd;
    // The buffer only grows, and smaller pictures reuse it. bufferSize_ drops to 0 on a failed
    // allocation, so the next call retries.
    if (!buffer_ || bufferSize_ < size) {
        buffer_.reset(
            static_cast<std::uint8_t*>(lib::avutil.av_malloc(static_cast<std::size_t>(size))));
        bufferSize_ = buffer_ ? size : 0;
        if (!buffer_) {
            return false;
        }
    }
    if (lib::avutil.av_image_fill_arrays(rgbData_, rgbLineSize_, buffer_.get(), rgbFormat_,
                                         targetWidth, height, 1) < 0) {
        return false;
    }
    // Stretched conversions keep their own context, so alternating between shown and ordinary
    // bitmaps does not rebuild one context each time.
    const bool shown = targetWidth != width;
    SwsContextPtr& scaler = shown ? toShown_ : toRgb_;
    ScalerRange& range = shown ? toShownRange_ : toRgbRange_;
    // sws_getCachedContext either reuses the passed context or frees it and makes another; release
    // hands it over so the pointer is not freed twice.
    scaler.reset(lib::swscale.sws_getCachedContext(scaler.release(), width, height, format,
                                                   targetWidth, height, rgbFormat_, SWS_BICUBIC,
                                                   nullptr, nullptr, nullptr));
    if (!scaler) {
        return false;
    }
    lastFullRange_ = fullRange_ || FullRangeFormat(format);
    const ScalerRange::Key key{width, height, format, targetWidth};
    // A changed key means the context may have been rebuilt with its format name's levels, so
    // MatchRange ignores range.full.
    MatchRange(*scaler, range.key != key, range.full, format, true, lastFullRange_);
    range.key = key;
    lib::swscale.sws_scale(scaler.get(), data, lineSize, 0, height, rgbData_, rgbLineSize_);
    lastData_ = rgbData_[0];
    lastLineSize_ = rgbLineSize_[0];
    lastIsBuffer_ = true;
    return true;
}

bool BitmapConverter::BitmapToPicture(std::uint8_t* const* data, const int* lineSize,
                                      AVPixelFormat format, int height, int width) {
    if (!bitmap_ || lastData_ == nullptr || data == nullptr || lineSize == nullptr ||
        data[0] == nullptr || bitmap_->Width() != width || bitmap_->Height() != height) {
        return false;
    }
    if (!lastIsBuffer_) {
        // The picture has the bitmap's layout: its rows are the bitmap's rows.
        const std::size_t rowBytes =
            static_cast<std::size_t>(std::min(lineSize[0], bitmap_->Stride()));
        for (int row = 0; row < height; ++row) {
            std::memcpy(data[0] + static_cast<std::ptrdiff_t>(row) * lineSize[0],
                        bitmap_->ScanLine(row), rowBytes);
        }
        return true;
    }
    // Unsupported output formats are refused before swscale sees them, as inputs are in
    // ConvertToRgb.
    if (format < 0 || lib::swscale.sws_isSupportedOutput(format) == 0) {
        return false;
    }
    fromRgb_.reset(lib::swscale.sws_getCachedContext(fromRgb_.release(), width, height, rgbFormat_,
                                                     width, height, format, SWS_BICUBIC, nullptr,
                                                     nullptr, nullptr));
    if (!fromRgb_) {
        return false;
    }
    const ScalerRange::Key key{width, height, format, width};
    // The output takes the levels the picture had on the way in, so a full-range picture goes back
    // full-range.
    MatchRange(*fromRgb_, fromRgbRange_.key != key, fromRgbRange_.full, format, false,
               lastFullRange_);
    fromRgbRange_.key = key;
    // Straight from the bitmap's rows, which lie one after another.
    const std::uint8_t* const source[4] = {bitmap_->ScanLine(0)};
    const int sourceLineSize[4] = {bitmap_->Stride()};
    lib::swscale.sws_scale(fromRgb_.get(), source, sourceLineSize, 0, height, data, lineSize);
    return true;
}

}  // namespace quillo::media
