// The batch run without its window: output names, target sizes, the steps
// and their amounts, the overwrite check, and whole runs over files in a
// scratch folder (missing, unreadable, too small and unwritable files;
// Abort between files; the completion message).
#include "editor/batch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/imageresize/imageresize.h"
#include "platform/codecs/codecs.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "tests/common/fifo_guard.h"
#include "tests/common/pixels.h"
#include "tests/common/scratch_dir.h"
#include "tests/editor/editor_fixtures.h"

namespace {

using editor_fixtures::Gradient;

// Builds a job with only the naming rule, the output format and the file list set, so every other
// field keeps its default.
TBatchJob Job(TBatchNaming Naming, bool Jpeg, std::vector<std::string> Files = {}) {
  TBatchJob job;
  job.Naming = Naming;
  job.Jpeg = Jpeg;
  job.Files = std::move(Files);
  return job;
}

// Reads through the same loader the batch run uses, so comparisons see the same decoding and pixel
// format as the run's own input and output.
std::unique_ptr<TBitmap> LoadFile(const std::string& Path) {
  auto b = std::make_unique<TBitmap>();
  LoadBatchPicture(Path, *b);
  return b;
}

// Binary mode writes the bytes exactly as given, for files whose contents must not be a valid
// picture.
void WriteText(const std::string& Path, const std::string& Text) {
  std::ofstream(Path, std::ios::binary) << Text;
}

// Registers the picture formats before each test; the whole runs and the loader tests load and
// save BMP and JPEG files. The name, plan and message tests use no file codecs and skip this
// fixture.
struct BatchTest : ::testing::Test {
  void SetUp() override { RegisterPictureFormats(); }
};

// --- names ------------------------------------------------------------------

struct TNameCase {
  const char* Label;
  TBatchNaming Naming;
  bool Jpeg;
  bool OwnFolder;
  const char* Entry;
  // The file's position in the list; the numbered rule prints it with at least three digits.
  int32_t Index;
  const char* Expected;
};

// Each name rule with its own case: numbered pads the index to three digits (0 gives 000) but does
// not cut 1000. Same name strips every .jpg, so a.jpg.jpg becomes a.jpg. A false OwnFolder puts
// the output in job.Folder instead of the input's folder.
TEST(BatchNames, EachRuleBuildsItsPath) {
  const TNameCase cases[] = {
      {"numbered, first file is 000", bnNumbered, false, true, "/pics/x.jpg", 0, "/pics/img000.bmp"},
      {"numbered, second", bnNumbered, false, true, "/pics/y.bmp", 1, "/pics/img001.bmp"},
      {"numbered, third as JPEG", bnNumbered, true, true, "/pics/z.bmp", 2, "/pics/img002.jpg"},
      {"numbered, the 1,001st file", bnNumbered, true, true, "/pics/z.bmp", 1000, "/pics/img1000.jpg"},
      {"same name drops every .jpg", bnSameName, true, true, "/pics/a.jpg.jpg", 0, "/pics/a.jpg"},
      {"same name, BMP output", bnSameName, false, true, "/pics/photo.JPG", 5, "/pics/photo.bmp"},
      {"appended text", bnAppend, true, true, "/pics/a.bmp", 0, "/pics/a_s.jpg"},
      {"text in front", bnPrepend, false, true, "/pics/a.jpg", 0, "/pics/s_a.bmp"},
      {"given folder", bnSameName, true, false, "/pics/a.bmp", 0, "/out/a.jpg"},
      {"no extension", bnAppend, false, true, "/pics/noext", 0, "/pics/noext_s.bmp"},
  };
  for (const TNameCase& c : cases) {
    SCOPED_TRACE(c.Label);
    // Index+1 copies of the entry, so that Index is a valid position in the list.
    TBatchJob job = Job(c.Naming, c.Jpeg, std::vector<std::string>(static_cast<size_t>(c.Index) + 1, c.Entry));
    job.NumberBase = "img";
    job.AppendText = "_s";
    job.PrependText = "s_";
    job.OwnFolder = c.OwnFolder;
    job.Folder = "/out/";
    EXPECT_EQ(BatchOutputPath(job, c.Index), c.Expected);
  }
}

// A slash is added only when the text lacks one, and an empty text stays empty.
TEST(BatchNames, TypedFolderGetsItsSeparator) {
  EXPECT_EQ(BatchFolderText("/out"), "/out/");
  EXPECT_EQ(BatchFolderText("/out/"), "/out/");
  EXPECT_EQ(BatchFolderText(""), "");
}

// Accepted: surrounding spaces, a sign, a leading or trailing dot, and an exponent. Rejected:
// empty text, trailing junk, a comma decimal, inf, nan, a doubled sign, a bare dot, a bare
// exponent and full-width digits. On rejection the output stays untouched at -99.
TEST(BatchNames, DecimalTexts) {
  const std::pair<const char*, long double> good[] = {
      {"1.0", 1.0L}, {" 2.5 ", 2.5L}, {"-.5", -0.5L}, {"+3", 3.0L}, {"2e-1", 0.2L}, {"5.", 5.0L}};
  for (const auto& [text, value] : good) {
    long double v = -99;
    EXPECT_TRUE(ParseDecimal(text, v)) << text;
    EXPECT_EQ(v, value) << text;
  }
  for (const char* text : {"", " ", "abc", "1.0x", "1,5", "inf", "nan", "--1", ".", "e5", "１．０"}) {
    long double v = -99;
    EXPECT_FALSE(ParseDecimal(text, v)) << text;
    EXPECT_EQ(v, -99) << text;
  }
}

// Only existing regular files with a JPEG or bitmap extension pass, in the order given, and
// extensions match in any case (b.JPEG). A missing file, a text file, a PNG and a named pipe
// called e.jpg are all dropped.
TEST(BatchNames, DropsKeepExistingJpegAndBitmapFilesInOrder) {
  TScratchDir dir;
  const std::string png = dir.Touch("a.png"), jpg = dir.Touch("b.JPEG"), bmp = dir.Touch("c.bmp"),
                    txt = dir.Touch("d.txt");
  const TFifoGuard pipe(dir.File("e.jpg"));
  // The test stops here if the platform could not make the named pipe.
  ASSERT_TRUE(pipe.Made());
  EXPECT_EQ(AcceptedBatchFiles({png, bmp, dir.File("missing.jpg"), txt, pipe.Path(), jpg}),
            (std::vector<std::string>{bmp, jpg}));
}

// --- target size ----------------------------------------------------------------

struct TSizeCase {
  const char* Label;
  int32_t Mode;
  int32_t W, H;
  TBatchSize Expected;
};

// Mode 1 doubles and mode 2 halves with truncation (401 gives 200, 5 gives 2). Mode 3 multiplies
// by the percentage and then divides by 100 (401*35/100 = 140, 203*35/100 = 71). Mode 4 fits the
// picture into 100 x 100 keeping its shape (400 x 200 gives 100 x 50). Unknown modes keep the
// size.
TEST(BatchPlan, TargetSizeOfEachMode) {
  TBatchJob job;
  job.TargetWidth = 100;
  job.TargetHeight = 100;
  TBatchValues values;
  values.Percent = 35;
  values.Width = 640;
  values.Height = 7;
  const TSizeCase cases[] = {
      {"none", 0, 401, 203, {401, 203}},
      {"double", 1, 401, 203, {802, 406}},
      {"half", 2, 401, 203, {200, 101}},
      {"half of 5 x 5", 2, 5, 5, {2, 2}},
      {"per cent, div 100", 3, 401, 203, {140, 71}},
      {"aspect, wide picture", 4, 400, 200, {100, 50}},
      {"aspect, tall picture", 4, 200, 400, {50, 100}},
      {"aspect, same shape", 4, 300, 300, {100, 100}},
      {"unknown mode keeps", -1, 40, 20, {40, 20}},
  };
  for (const TSizeCase& c : cases) {
    SCOPED_TRACE(c.Label);
    job.ResizeMode = c.Mode;
    EXPECT_EQ(BatchTargetSize(c.W, c.H, job, values), c.Expected);
  }
  // Without the aspect the given size is taken as it is: the current spin
  // values, not the ones read at the start.
  job.ResizeMode = 4;
  values.KeepAspect = false;
  // 640 x 7 comes from values.Width and values.Height, not from job.TargetWidth and
  // job.TargetHeight.
  EXPECT_EQ(BatchTargetSize(400, 200, job, values), (TBatchSize{640, 7}));
}

// Each product leaves the int32 range: doubling 2^30, 300000 times 10000, and 100000 times 100000
// for the aspect fit. Each must raise EIntOverflow rather than wrap around to a wrong size.
TEST(BatchPlan, TargetSizeOverflowRaises) {
  TBatchJob job;
  TBatchValues values;
  job.ResizeMode = 1;
  EXPECT_THROW(BatchTargetSize(1 << 30, 4, job, values), EIntOverflow);
  job.ResizeMode = 3;
  values.Percent = 10000;
  EXPECT_THROW(BatchTargetSize(300000, 4, job, values), EIntOverflow);
  job.ResizeMode = 4;
  job.TargetWidth = 100000;
  job.TargetHeight = 100000;
  EXPECT_THROW(BatchTargetSize(100000, 100000, job, values), EIntOverflow);
}

// --- steps --------------------------------------------------------------------------

TEST(BatchPlan, StepsRunInTheirFixedOrderWithTheirAmounts) {
  // With every box checked, the expected list fixes the order: highlight, shadow, gamma,
  // brightness, lightness, saturation and contrast, then the effects, with auto levels last at
  // 0.015. Tone amounts 11 to 16 show which amount feeds which step. Sharpen's 50 becomes Value
  // 0.5, focus copies its amount 21 into Value, and gamma carries 1.5 in Value.
  TBatchValues v;
  v.Tone.fill(true);
  v.ToneAmount = {11, 12, 13, 14, 15, 16};
  v.Gamma = 1.5f;
  v.Effect.fill(true);
  v.EffectAmount = {50, 21, 22, 23, 24, 25};
  const std::vector<TBatchStep> expected = {
      {brHighlight, 15, 0.0f}, {brShadow, 16, 0.0f},    {brGamma, 0, 1.5f},      {brBrightness, 11, 0.0f},
      {brLightness, 12, 0.0f}, {brSaturation, 13, 0.0f}, {brContrast, 14, 0.0f}, {brSharpen, 50, 0.5f},
      {brFocus, 21, 21.0f},    {brEdge, 22, 0.0f},       {brSoften, 23, 0.0f},   {brMedian, 24, 0.0f},
      {brJaggies, 25, 0.0f},   {brAutoLevels, 0, 0.015f},
  };
  EXPECT_EQ(BatchSteps(v), expected);
}

TEST(BatchPlan, CheckedToneWithAmountZeroRunsAndEffectWithAmountZeroDoesNot) {
  TBatchValues v;
  // Default values give no steps at all.
  EXPECT_TRUE(BatchSteps(v).empty());
  v.Tone[3] = true;     // contrast, amount 0
  v.Effect[1] = true;   // focus, amount 0: skipped
  v.Effect[0] = false;  // sharpen unchecked, amount set: skipped
  v.EffectAmount[0] = 80;
  v.Effect[4] = true;  // median 1
  v.EffectAmount[4] = 1;
  // A checked tone runs even with amount 0, but an effect needs both its box checked and a nonzero
  // amount.
  EXPECT_EQ(BatchSteps(v), (std::vector<TBatchStep>{{brContrast, 0, 0.0f}, {brMedian, 1, 0.0f}}));
}

TEST(BatchPlan, SharpenAmountIsHundredths) {
  for (int32_t amount : {1, 33, 50, 99, 100}) {
    TBatchValues v;
    v.Effect[0] = true;
    v.EffectAmount[0] = amount;
    const std::vector<TBatchStep> steps = BatchSteps(v);
    ASSERT_EQ(steps.size(), 1u);
    // The expected value is divided in long double and then narrowed to float. The comparison is
    // exact, so the step must compute it the same way (33 gives float(0.33L)).
    EXPECT_EQ(steps[0].Value, static_cast<float>(static_cast<long double>(amount) / 100.0L)) << amount;
  }
}

// A picture of scattered values, which every routine changes.
std::unique_ptr<TBitmap> Noise(int32_t W, int32_t H) {
  // Every byte of the gradient is overwritten with a value mixed from its row and column.
  auto b = Gradient(W, H);
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* row = b->ScanLine(y);
    for (int32_t i = 0; i < 3 * W; ++i) row[i] = static_cast<uint8_t>((i * 2654435761u + y * 40503u) >> 13);
  }
  return b;
}

// Each step calls its own routine with its own argument.
TEST(BatchPlan, EachStepRunsItsRoutine) {
  using TDirect = std::function<bool(TBitmap&)>;
  // For each step, the result and pixels must equal a direct call of one routine with the matching
  // argument. Saturation gets its amount as long double, while sharpen and focus take the float
  // Value rather than the integer amount.
  const std::pair<TBatchStep, TDirect> cases[] = {
      {{brHighlight, 40}, [](TBitmap& b) { return HighlightContrastBatch(b, 40); }},
      {{brShadow, 40}, [](TBitmap& b) { return ShadowContrastBatch(b, 40); }},
      {{brGamma, 0, 1.7f}, [](TBitmap& b) { return AdjustGammaBatch(b, 1.7f); }},
      {{brBrightness, -30}, [](TBitmap& b) { return AdjustBrightnessBatch(b, -30); }},
      {{brLightness, 30}, [](TBitmap& b) { return AdjustLightnessBatch(b, 30); }},
      {{brSaturation, -45}, [](TBitmap& b) { return MatrixSaturationBatch(b, -45.0L); }},
      {{brContrast, 25}, [](TBitmap& b) { return AdjustContrastBatch(b, 25); }},
      {{brSharpen, 70, 0.7f}, [](TBitmap& b) { return LaplaceSharpenBatch(b, 0.7f); }},
      {{brFocus, 60, 60.0f}, [](TBitmap& b) { return FocusBatch(b, 60.0f); }},
      {{brEdge, 30}, [](TBitmap& b) { return EdgeEnhance5x5Batch(b, 30); }},
      {{brSoften, 80}, [](TBitmap& b) { return SoftenBitmap(b, 80); }},
      {{brMedian, 15}, [](TBitmap& b) { return MedianFilterBatch(b, 15); }},
      {{brJaggies, 90}, [](TBitmap& b) { return ReduceJaggiesBatch(b, 90); }},
      {{brAutoLevels, 0, 0.015f}, [](TBitmap& b) { return AutoAdjustBatch(b, 0.015f); }},
  };
  for (const auto& [step, direct] : cases) {
    SCOPED_TRACE(static_cast<int>(step.Routine));
    auto ours = Noise(23, 17);
    auto theirs = Noise(23, 17);
    EXPECT_EQ(RunBatchStep(*ours, step), direct(*theirs));
    EXPECT_EQ(Pixels(*ours), Pixels(*theirs));
    // The picture must also differ from fresh noise, so a step that changes nothing cannot pass by
    // matching another call that changes nothing.
    EXPECT_NE(Pixels(*ours), Pixels(*Noise(23, 17)));
  }
}

// --- the overwrite check -------------------------------------------------------------

TEST_F(BatchTest, OverwritesNameInputsExistingFilesAndRepeats) {
  TScratchDir dir;
  const std::string a = dir.Touch("a.jpg");  // same name as JPEG: itself
  const std::string b = dir.Touch("b.bmp");  // b.jpg is free
  const std::string c = dir.Touch("c.bmp");  // c.jpg exists and is no input
  dir.Touch("c.jpg");
  const std::string d1 = dir.Touch("d.jpeg");  // d.jpg, and so is the next one
  const std::string d2 = dir.Touch("d.bmp");
  std::filesystem::create_directory(dir.File("e.jpg"));  // a folder in the way
  const std::string e = dir.Touch("e.bmp");
  // Output names as JPEG: a.jpg is input a itself (boInput), and b.jpg is free. The missing
  // gone.jpg yields no finding. c.jpg exists (boExisting). d.jpeg claims d.jpg first, so d.bmp
  // repeats it (boRepeated). The folder e.jpg counts as existing.
  TBatchJob job = Job(bnSameName, true, {a, b, dir.File("gone.jpg"), c, d1, d2, e});
  const std::vector<TBatchOverwrite> found = BatchOverwrites(job);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].Index, 0);
  EXPECT_EQ(found[0].Kind, boInput);
  EXPECT_EQ(found[0].Output, a);
  EXPECT_EQ(found[1].Index, 3);
  EXPECT_EQ(found[1].Kind, boExisting);
  EXPECT_EQ(found[2].Index, 5);
  EXPECT_EQ(found[2].Kind, boRepeated);
  EXPECT_EQ(found[2].Output, dir.File("d.jpg"));
  EXPECT_EQ(found[3].Index, 6);
  EXPECT_EQ(found[3].Kind, boExisting);

  // Another spelling of an input's own path is still that input.
  job = Job(bnNumbered, false, {a, b});
  job.NumberBase = "b";
  job.OwnFolder = false;
  job.Folder = dir.Path() + "/./";
  WriteText(dir.File("b001.bmp"), "x");
  const std::vector<TBatchOverwrite> numbered = BatchOverwrites(job);
  ASSERT_EQ(numbered.size(), 1u);
  EXPECT_EQ(numbered[0].Index, 1);
  EXPECT_EQ(numbered[0].Kind, boExisting);
}

// --- whole runs ----------------------------------------------------------------------

// A numbered run over three BMP files with the middle one missing: the
// others are resized by half, sharpened and saved, numbers kept.
TEST_F(BatchTest, RunSkipsAMissingFileButKeepsItsNumber) {
  TScratchDir dir;
  Gradient(40, 30)->SaveToFile(dir.File("p0.bmp"));
  Gradient(22, 14)->SaveToFile(dir.File("p2.bmp"));
  TBatchJob job = Job(bnNumbered, false, {dir.File("p0.bmp"), dir.File("p1.bmp"), dir.File("p2.bmp")});
  job.NumberBase = "img";
  job.ResizeMode = 2;
  TBatchValues values;
  values.Effect[0] = true;
  values.EffectAmount[0] = 50;

  // StepProgress fires once per listed file, the missing one included (3). Values is read only for
  // the two files that loaded, so a missing file takes none.
  int32_t steps = 0, valuesRead = 0;
  TBatchHooks hooks;
  hooks.StepProgress = [&] { ++steps; };
  hooks.Values = [&] {
    ++valuesRead;
    return values;
  };
  // Done counts every file visited and Written only the saved ones. The missing p1 gets a failure
  // at index 1 and no img001.bmp, while p2 keeps its number 002.
  const TBatchReport report = RunBatch(job, hooks);
  EXPECT_EQ(report.Written, 2);
  EXPECT_EQ(report.Done, 3);
  EXPECT_FALSE(report.Aborted);
  ASSERT_EQ(report.Failed.size(), 1u);
  EXPECT_EQ(report.Failed[0].Index, 1);
  EXPECT_EQ(report.Failed[0].Reason, "ファイルがありません");
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(valuesRead, 2);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"img000.bmp", "img002.bmp", "p0.bmp", "p2.bmp"}));

  // The expected pixels are rebuilt by halving with the cubic resampler and then sharpening at 0.5
  // (amount 50/100), in that order, e.g. 22 x 14 becomes 11 x 7.
  for (const auto& [source, output] : {std::pair{"p0.bmp", "img000.bmp"}, std::pair{"p2.bmp", "img002.bmp"}}) {
    auto expected = LoadFile(dir.File(source));
    ResampleCubicQuietSSE2(*expected, expected->Width() / 2, expected->Height() / 2, 2);
    LaplaceSharpenBatch(*expected, 0.5f);
    auto written = LoadFile(dir.File(output));
    EXPECT_EQ(written->Width(), expected->Width());
    EXPECT_EQ(Pixels(*written), Pixels(*expected)) << output;
  }
}

// Text posing as a JPEG fails to load. The 5 x 5 picture halves to 2 x 2, which is refused as too
// small. A folder blocks stuck's output. After each failure the run goes on, so only fine is
// written.
TEST_F(BatchTest, RunReportsUnreadableSmallAndUnwritableFilesAndGoesOn) {
  TScratchDir dir;
  WriteText(dir.File("broken.jpg"), "not a JPEG at all");
  Gradient(5, 5)->SaveToFile(dir.File("tiny.bmp"));
  Gradient(12, 10)->SaveToFile(dir.File("stuck.bmp"));
  Gradient(16, 12)->SaveToFile(dir.File("fine.bmp"));
  TBatchJob job = Job(bnAppend, true, {dir.File("broken.jpg"), dir.File("tiny.bmp"), dir.File("stuck.bmp"),
                                       dir.File("fine.bmp")});
  job.AppendText = "_half";
  job.ResizeMode = 2;
  // A folder stands where stuck.bmp's output goes: the write fails.
  std::filesystem::create_directory(dir.File("stuck_half.jpg"));

  const TBatchReport report = RunBatch(job, {});
  EXPECT_EQ(report.Written, 1);
  ASSERT_EQ(report.Failed.size(), 3u);
  EXPECT_EQ(report.Failed[0].Index, 0);
  // rfind with position 0 tests that the reason starts with this text; the loader's own detail
  // follows it.
  EXPECT_EQ(report.Failed[0].Reason.rfind("読み込めません", 0), 0u) << report.Failed[0].Reason;
  EXPECT_EQ(report.Failed[1].Index, 1);
  // The size shown is the halved one, 5/2 = 2 on each side.
  EXPECT_EQ(report.Failed[1].Reason, "変換後の大きさが小さすぎます（2 X 2）");
  EXPECT_EQ(report.Failed[2].Index, 2);
  EXPECT_EQ(report.Failed[2].Reason.rfind("保存できません", 0), 0u) << report.Failed[2].Reason;
  // Only the finished picture is there: no temporary file is left behind.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"broken.jpg", "fine.bmp", "fine_half.jpg", "stuck.bmp",
                                                   "stuck_half.jpg", "tiny.bmp"}));
  // Half of 16 is 8, so this is the resized picture.
  EXPECT_EQ(LoadFile(dir.File("fine_half.jpg"))->Width(), 8);

  // The message names the saved count and the failed count, then each failed file's path followed
  // by its reason on an indented line. The 4 passed in is the number of listed files.
  const std::string message = BatchCompletionMessage(report, 4);
  EXPECT_EQ(message.rfind("一括処理完了！\n1 個のファイルを保存しました。\n次の 3 個のファイルは保存できませんでした：\n" +
                              dir.File("broken.jpg") + "\n　読み込めません",
                          0),
            0u)
      << message;
  EXPECT_NE(message.find(dir.File("tiny.bmp") + "\n　変換後の大きさが小さすぎます（2 X 2）"), std::string::npos);
}

// A name of the list that has become a named pipe is refused at once by the
// reader as no picture file, and the run goes on.
TEST_F(BatchTest, RunRefusesAPipeAtOnceAsNoPictureFile) {
  TScratchDir dir;
  Gradient(16, 12)->SaveToFile(dir.File("fine.bmp"));
  const TFifoGuard pipe(dir.File("pipe.bmp"));
  ASSERT_TRUE(pipe.Made());
  TBatchJob job = Job(bnAppend, false, {pipe.Path(), dir.File("fine.bmp")});
  job.AppendText = "_out";
  // The run must refuse the pipe without blocking and still write fine.bmp. The reason wraps the
  // reader's own text, and Released staying false shows the reader did not wait on the pipe.
  const TBatchReport report = RunBatch(job, {});
  EXPECT_EQ(report.Written, 1);
  ASSERT_EQ(report.Failed.size(), 1u);
  EXPECT_EQ(report.Failed[0].Reason, "読み込めません（" + pipe.Path() + ": not a picture file (not a regular file)）");
  EXPECT_FALSE(pipe.Released()) << "the reader waited on the pipe";
}

// Abort arrives while messages are handled before a file: that file is
// still done and saved, the next one is not started.
TEST_F(BatchTest, AbortFinishesTheFileInProgressOnly) {
  TScratchDir dir;
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i) {
    files.push_back(dir.File("f" + std::to_string(i) + ".bmp"));
    Gradient(8 + i, 8)->SaveToFile(files.back());
  }
  TBatchJob job = Job(bnPrepend, false, files);
  job.PrependText = "out_";
  bool running = true;
  int32_t file = 0;
  TBatchHooks hooks;
  hooks.Running = [&] { return running; };
  // ProcessMessages runs before each file. On its second call, before f1, it clears running, yet
  // f1 is still done and saved and f2 is never started.
  hooks.ProcessMessages = [&] {
    if (file++ == 1) running = false;
  };
  const TBatchReport report = RunBatch(job, hooks);
  EXPECT_TRUE(report.Aborted);
  EXPECT_EQ(report.Written, 2);
  EXPECT_EQ(report.Done, 2);
  EXPECT_TRUE(FileExists(dir.File("out_f1.bmp")));
  EXPECT_FALSE(FileExists(dir.File("out_f2.bmp")));
  // The count of unprocessed files is the listed 4 minus the 2 done.
  EXPECT_EQ(BatchCompletionMessage(report, 4),
            "一括処理完了！\n2 個のファイルを保存しました。\n中止したため、2 個のファイルは処理していません。");
}

// The values are read again before each file.
TEST_F(BatchTest, EachFileTakesTheCurrentValues) {
  TScratchDir dir;
  Gradient(40, 20)->SaveToFile(dir.File("a.bmp"));
  Gradient(40, 20)->SaveToFile(dir.File("b.bmp"));
  TBatchJob job = Job(bnAppend, false, {dir.File("a.bmp"), dir.File("b.bmp")});
  job.AppendText = "_";
  job.ResizeMode = 3;
  int32_t percent = 50;
  TBatchHooks hooks;
  // The first read gives 50 per cent and every later read 25. In mode 3, 40 wide becomes 40*50/100
  // = 20, then 40*25/100 = 10.
  hooks.Values = [&] {
    TBatchValues v;
    v.Percent = percent;
    percent = 25;
    return v;
  };
  EXPECT_EQ(RunBatch(job, hooks).Written, 2);
  EXPECT_EQ(LoadFile(dir.File("a_.bmp"))->Width(), 20);
  EXPECT_EQ(LoadFile(dir.File("b_.bmp"))->Width(), 10);
}

// An 8-bit BMP comes back as 24 bits. A broken header and an unknown extension both throw, and the
// 6-wide picture loaded earlier stays as it was.
TEST_F(BatchTest, LoadGivesTwentyFourBitsAndKeepsTheBitmapOnFailure) {
  TScratchDir dir;
  TBitmap grey;
  grey.SetPixelFormat(pf8bit);
  grey.SetSize(6, 4);
  grey.SaveToFile(dir.File("grey.bmp"));
  TBitmap loaded;
  LoadBatchPicture(dir.File("grey.bmp"), loaded);
  EXPECT_EQ(loaded.PixelFormat(), pf24bit);
  EXPECT_EQ(loaded.Width(), 6);
  WriteText(dir.File("bad.bmp"), "BMxx");
  EXPECT_ANY_THROW(LoadBatchPicture(dir.File("bad.bmp"), loaded));
  EXPECT_ANY_THROW(LoadBatchPicture(dir.File("picture.xyz"), loaded));
  EXPECT_EQ(loaded.Width(), 6);
}

// Of 23 failures, only the first 20 (/f0 to /f19) are named, and the message ends with the
// remaining 3 as a count. A report without failures gives just the headline and the saved count.
TEST(BatchMessage, ListsAtMostTwentyFailuresByName) {
  TBatchReport report;
  report.Written = 0;
  report.Done = 23;
  for (int32_t i = 0; i < 23; ++i) report.Failed.push_back({i, "/f" + std::to_string(i), "r"});
  const std::string message = BatchCompletionMessage(report, 23);
  EXPECT_NE(message.find("/f19\n"), std::string::npos);
  EXPECT_EQ(message.find("/f20\n"), std::string::npos);
  EXPECT_EQ(message.substr(message.size() - std::string("\nほか 3 個").size()), "\nほか 3 個");
  EXPECT_EQ(BatchCompletionMessage(TBatchReport{3, 3, {}, false}, 3), "一括処理完了！\n3 個のファイルを保存しました。");
}

}  // namespace
