// The printer front over its recording backend.
#include "platform/printer.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Copies set to 0 is recorded as 1. The 8-bit source bitmap is recorded through a 24-bit copy,
// while the recorded width stays the source's 4.
TEST(Printer, JobRecordsTitleCopiesOrientationAndDraws) {
  auto backend = std::make_shared<TRecordingPrinterBackend>();
  TPrinter printer(backend);
  printer.Title = "job";
  printer.Copies = 0;  // at least one copy
  printer.Orientation = poLandscape;
  // Orientation is set before BeginDoc, and the clip rectangle already follows it: 6800 wide by
  // 4800 high, so the width is the longer side in landscape.
  EXPECT_EQ(printer.ClipRect(), Rect(0, 0, 6800, 4800));
  printer.BeginDoc();
  EXPECT_TRUE(printer.Printing());
  // A second BeginDoc while a job is running throws EPrinter and leaves the running job as it is,
  // so only one job is recorded below.
  EXPECT_THROW(printer.BeginDoc(), EPrinter);
  TBitmap eight;
  eight.SetPixelFormat(pf8bit);
  eight.SetSize(4, 2);
  printer.StretchDraw(Rect(10, 20, 30, 40), eight);
  printer.EndDoc();
  EXPECT_FALSE(printer.Printing());
  ASSERT_EQ(backend->Jobs.size(), 1u);
  const auto& job = backend->Jobs[0];
  EXPECT_EQ(job.Title, "job");
  EXPECT_EQ(job.Copies, 1);
  EXPECT_EQ(job.Orientation, poLandscape);
  EXPECT_TRUE(job.Ended);
  ASSERT_EQ(job.Draws.size(), 1u);
  EXPECT_EQ(job.Draws[0].Rect, Rect(10, 20, 30, 40));
  EXPECT_EQ(job.Draws[0].Copy->PixelFormat(), pf24bit);  // drawn through a 24-bit copy
  EXPECT_EQ(job.Draws[0].Width, 4);
}

TEST(Printer, NoPrinterOrAFailedStartRaisesAndLeavesNoJobRunning) {
  auto backend = std::make_shared<TRecordingPrinterBackend>();
  TPrinter printer(backend);
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(1, 1);
  // StretchDraw with no job begun throws instead of drawing.
  EXPECT_THROW(printer.StretchDraw(Rect(0, 0, 1, 1), b), EPrinter);
  backend->IsAvailable = false;
  EXPECT_THROW(printer.BeginDoc(), EPrinter);
  backend->IsAvailable = true;
  backend->RefuseBeginDoc = true;
  // The backend refuses the start, so BeginDoc throws, no job is recorded and Printing stays
  // false. That is why the BeginDoc below, with the refusal still set, can be expected to succeed.
  EXPECT_THROW(printer.BeginDoc(), EPrinter);
  EXPECT_FALSE(printer.Printing());
  EXPECT_TRUE(backend->Jobs.empty());
  printer.BeginDoc();
  // Abort marks the job as aborted and stops printing without ending the job.
  printer.Abort();
  EXPECT_TRUE(backend->Jobs.back().Aborted);
  EXPECT_FALSE(printer.Printing());
}

TEST(Printer, APageThatCannotBeDrawnAbortsItsJob) {
  auto backend = std::make_shared<TRecordingPrinterBackend>();
  TPrinter printer(backend);
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(2, 3);
  // PrintPage runs a whole job on its own: it begins the job, draws the bitmap into the rectangle
  // and ends the job.
  printer.PrintPage(Rect(0, 0, 20, 30), b);
  ASSERT_EQ(backend->Jobs.size(), 1u);
  EXPECT_TRUE(backend->Jobs[0].Ended);
  ASSERT_EQ(backend->Jobs[0].Draws.size(), 1u);
  EXPECT_EQ(backend->Jobs[0].Draws[0].Rect, Rect(0, 0, 20, 30));

  // The backend fails the next draw, so PrintPage throws EPrinter. The second job is aborted
  // rather than ended, and nothing is left printing.
  backend->FailNextDraw = true;
  EXPECT_THROW(printer.PrintPage(Rect(0, 0, 20, 30), b), EPrinter);
  ASSERT_EQ(backend->Jobs.size(), 2u);
  EXPECT_TRUE(backend->Jobs[1].Aborted);
  EXPECT_FALSE(backend->Jobs[1].Ended);
  EXPECT_FALSE(printer.Printing());
}

}  // namespace
