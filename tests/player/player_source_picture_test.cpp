// The preview shows what the conversion writes: a phone's picture upright, a DVD's in its
// shown shape, fields woven, HDR in SDR; the editors' hook and the snapshots get that picture.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "player_test_support.h"

namespace quillo::player::testing {
namespace {

struct Box {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// The fixtures' red square in a bitmap (blue, green, red bytes).
Box RedSquare(const media::Bitmap& bitmap) {
    int left = bitmap.Width();
    int top = bitmap.Height();
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < bitmap.Width(); ++x) {
            const std::uint8_t* pixel = row + 3 * x;
            if (pixel[2] > 140 && pixel[1] < 90 && pixel[0] < 90) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? Box{} : Box{left, top, right - left + 1, bottom - top + 1};
}

// Comb teeth over the lower right quarter, where the fixtures' pattern moves: pixels that
// stand out from both lines next to them, against pixels that stand out from both lines two
// away (the lines of their own field). Whole pictures give well under 1; woven fields taken at
// different moments give more.
double Combing(const media::Bitmap& bitmap) {
    const auto green = [&bitmap](int x, int y) { return int{bitmap.ScanLine(y)[3 * x + 1]}; };
    int acrossFields = 0;
    int withinField = 0;
    for (int y = bitmap.Height() / 2 + 2; y + 2 < bitmap.Height(); ++y) {
        for (int x = bitmap.Width() / 2; x < bitmap.Width(); ++x) {
            const int here = green(x, y);
            acrossFields += (here - green(x, y - 1)) * (here - green(x, y + 1)) > 100 ? 1 : 0;
            withinField += (here - green(x, y - 2)) * (here - green(x, y + 2)) > 100 ? 1 : 0;
        }
    }
    return withinField > 0 ? static_cast<double>(acrossFields) / withinField : 0.0;
}

class PlayerSourcePictureTest : public PlayerTest {
protected:
    // The picture the hook gets at half a second or later, and the size the player said.
    media::Bitmap HookedPicture(const std::string& fixture) {
        int openedWidth = 0;
        int openedHeight = 0;
        player_->SetOnFileOpen([&](PlayerBase&, std::int64_t, int width, int height, int&, int&) {
            openedWidth = width;
            openedHeight = height;
        });
        player_->SetHook(true);
        player_->SetOnHook([this](PlayerBase&, media::Bitmap& bitmap, std::int64_t pts) {
            if (pts >= 400'000) {
                std::scoped_lock lock(mutex_);
                if (hooked_.Width() == 0) {
                    hooked_ = bitmap;
                }
            }
        });
        EXPECT_TRUE(Open(fixture)) << player_->LastErrorMessage();
        EXPECT_TRUE(WaitFor([this] {
            std::scoped_lock lock(mutex_);
            return hooked_.Width() > 0;
        }));
        player_->Stop(true);
        std::scoped_lock lock(mutex_);
        EXPECT_EQ(hooked_.Width(), openedWidth);
        EXPECT_EQ(hooked_.Height(), openedHeight);
        return hooked_;
    }

    std::mutex mutex_;
    media::Bitmap hooked_;
};

TEST_F(PlayerSourcePictureTest, TheHookGetsTheUprightSquarePixelPicture) {
    struct Case {
        const char* fixture;
        int width;
        int height;
    };
    for (const Case& c :
         {Case{"phone_90.mp4", 240, 432}, Case{"phone_180.mp4", 432, 240},
          Case{"dvd_pal_wide.vob", 1024, 576}, Case{"broadcast_704.ts", 640, 480}}) {
        SCOPED_TRACE(c.fixture);
        hooked_ = {};
        const media::Bitmap picture = HookedPicture(c.fixture);
        ASSERT_EQ(picture.Width(), c.width);
        ASSERT_EQ(picture.Height(), c.height);
        // The scene's square, a third of the height, a tenth of the way in from the top left.
        const Box square = RedSquare(picture);
        const int side = c.height / 3 / 2 * 2;
        EXPECT_NEAR(square.width, side, 3);
        EXPECT_NEAR(square.height, side, 3);
        EXPECT_NEAR(square.left, c.width / 10 / 2 * 2, 3);
        EXPECT_NEAR(square.top, c.height / 10 / 2 * 2, 3);
    }
}

TEST_F(PlayerSourcePictureTest, InterlacedPicturesAreShownWhole) {
    const media::Bitmap picture = HookedPicture("dvd_ntsc_interlaced.vob");
    ASSERT_GT(picture.Width(), 0);
    EXPECT_LT(Combing(picture), 0.7);
}

TEST_F(PlayerSourcePictureTest, HdrIsShownInSdr) {
    const media::Bitmap picture = HookedPicture("hlg_phone.mov");
    ASSERT_EQ(picture.Width(), 360);
    ASSERT_EQ(picture.Height(), 640);
    // The scene's grey (128) below the square; HLG levels shown as SDR ones are about 106.
    const std::uint8_t* grey = picture.ScanLine(picture.Height() * 3 / 4) + 3 * 10;
    EXPECT_NEAR(grey[1], 128, 12);
    const Box square = RedSquare(picture);
    EXPECT_NEAR(square.width, 212, 4);
}

TEST_F(PlayerSourcePictureTest, TheSnapshotIsTheShownPicture) {
    ASSERT_TRUE(Open("dvd_pal_wide.vob"));
    ASSERT_TRUE(WaitFor([this] { return player_->PicturesShown() >= 5; }));
    player_->Pause();
    const media::Bitmap& snapshot = player_->CurrentFrame();
    EXPECT_EQ(snapshot.Width(), 1024);
    EXPECT_EQ(snapshot.Height(), 576);
    const Box square = RedSquare(snapshot);
    EXPECT_NEAR(square.width, 192, 3);
    EXPECT_NEAR(square.height, 192, 3);
    player_->Stop(true);
}

}  // namespace
}  // namespace quillo::player::testing
