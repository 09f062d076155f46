// Stored window bounds fitted to the screens: a table of screen layouts and
// stored bounds, from a normal window to the largest numbers a settings file
// can hold.
#include "platform/windowbounds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

void PrintTo(const TWindowBounds& B, std::ostream* Out) {
  *Out << "{" << B.Left << ", " << B.Top << ", " << B.Width << ", " << B.Height << "}";
}

namespace {

// A frame with a 24-pixel title bar and 4-pixel borders.
constexpr TFrameMargins kFrame = {4, 24, 4, 4};
// A 1600 x 1200 screen less a 30-pixel panel at its foot, and a smaller
// one to its right.
const TRect kMain = Bounds(0, 0, 1600, 1170);
const TRect kRight = Bounds(1600, 0, 1280, 994);

TEST(FitWindowBounds, StoredBoundsComeOnToTheScreens) {
  struct Case {
    const char* What;
    std::vector<TRect> Screens;
    TWindowBounds Stored;
    TWindowBounds Fitted;
  };
  const Case cases[] = {
      {"normal", {kMain}, {100, 80, 640, 460}, {100, 80, 640, 460}},
      {"body below the foot, title bar on the screen", {kMain}, {100, 1100, 640, 460}, {100, 1100, 640, 460}},
      // The largest size a file holds: the screen's size, the title bar
      // brought down onto it.
      {"huge", {kMain}, {0, 0, INT32_MAX, INT32_MAX}, {4, 24, 1592, 1142}},
      {"huge at a negative place", {kMain}, {-16380, -16360, 16384, 16384}, {4, 24, 1592, 1142}},
      {"larger than the screen", {kMain}, {100, 100, 2000, 1500}, {4, 24, 1592, 1142}},
      {"as large as the screen", {kMain}, {4, 24, 1592, 1142}, {4, 24, 1592, 1142}},
      // A title bar that is not wholly on the screen: moved the least way.
      {"title bar above the top", {kMain}, {100, 10, 640, 460}, {100, 24, 640, 460}},
      {"close box off the right", {kMain}, {1200, 100, 640, 460}, {956, 100, 640, 460}},
      {"partly off the left", {kMain}, {-300, 100, 640, 460}, {4, 100, 640, 460}},
      {"off every screen", {kMain}, {5000, 5000, 640, 460}, {956, 706, 640, 460}},
      {"edges that wrap in 32 bits", {kMain}, {INT32_MAX - 10, 0, 640, 460}, {956, 24, 640, 460}},
      {"most negative", {kMain}, {INT32_MIN, INT32_MIN, 640, 460}, {4, 24, 640, 460}},
      {"no size", {kMain}, {100, 80, 0, -5}, {100, 80, 1, 1}},
      // Two screens: a window keeps the screen that holds most of it.
      {"on the second screen", {kMain, kRight}, {1800, 100, 640, 460}, {1800, 100, 640, 460}},
      {"title bar across both", {kMain, kRight}, {1300, 100, 640, 460}, {1300, 100, 640, 460}},
      {"larger than the second screen", {kMain, kRight}, {1700, 50, 1500, 1100}, {1604, 24, 1272, 966}},
      {"title bar beside the shorter screen", {kMain, kRight}, {1300, 1050, 640, 100}, {956, 1050, 640, 100}},
      {"off both: onto the first", {kMain, kRight}, {-3000, 300, 640, 460}, {4, 300, 640, 460}},
      {"below both: onto the first", {kMain, kRight}, {2000, 3000, 640, 460}, {956, 706, 640, 460}},
      // The first screen is the primary one, wherever it lies.
      {"primary away from the origin", {Bounds(100, 30, 800, 670), kMain}, {-5000, 0, 640, 460}, {104, 54, 640, 460}},
  };
  for (const Case& c : cases) EXPECT_EQ(FitWindowBounds(c.Stored, kFrame, c.Screens), c.Fitted) << c.What;
}

TEST(FitWindowBounds, AWindowWithoutAFrameKeepsItsTopRowsOnTheScreens) {
  const TFrameMargins none;
  EXPECT_EQ(FitWindowBounds({0, 0, 640, 460}, none, {kMain}), (TWindowBounds{0, 0, 640, 460}));
  EXPECT_EQ(FitWindowBounds({0, 1160, 640, 460}, none, {kMain}), (TWindowBounds{0, 710, 640, 460}));
  EXPECT_EQ(FitWindowBounds({-10, 0, 2000, 460}, none, {kMain}), (TWindowBounds{0, 0, 1600, 460}));
}

TEST(FitWindowBounds, WithNoScreensKnownTheBoundsStay) {
  EXPECT_EQ(FitWindowBounds({-5000, 0, INT32_MAX, 460}, kFrame, {}), (TWindowBounds{-5000, 0, INT32_MAX, 460}));
}

}  // namespace
