// The editor's batch run without its window: output names and folders, the
// per-file plan (target size, the tone corrections and effects with their
// amounts), the overwrite check, and the run over a list of files through
// the picture-format registry, one picture in memory at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics.h"

// Naming rule of the output files.
enum TBatchNaming : uint8_t {
  bnSameName,  // the file's own name
  bnAppend,    // the name followed by a text
  bnPrepend,   // a text followed by the name
  bnNumbered,  // a base text followed by the list position, from 000
};

// What a run reads once, at its start.
struct TBatchJob {
  // A copy of the list: full paths in run order.
  std::vector<std::string> Files;
  // 0 none, 1 double, 2 half, 3 per cent, 4 given size.
  int32_t ResizeMode = 0;
  // JPEG output (".jpg"), else BMP (".bmp").
  bool Jpeg = false;
  // Target width and height of mode 4 with the aspect kept.
  int32_t TargetWidth = 100;
  int32_t TargetHeight = 100;
  TBatchNaming Naming = bnSameName;
  std::string AppendText;   // bnAppend
  std::string PrependText;  // bnPrepend
  std::string NumberBase;   // bnNumbered
  // Output into each file's own folder, else into Folder (which ends in '/').
  bool OwnFolder = true;
  std::string Folder;
  // Resize with the SSE2 member of the cubic resampler.
  bool UseSSE2 = true;
};

// What a run reads again before each file: the settings' current values.
struct TBatchValues {
  int32_t Percent = 100;   // mode 3
  int32_t Width = 100;     // mode 4 without the aspect kept
  int32_t Height = 100;
  bool KeepAspect = true;  // mode 4 keeps the picture's aspect
  int32_t JpegQuality = 85;
  // Tone corrections, by item: 0 brightness, 1 lightness, 2 saturation,
  // 3 contrast, 4 highlights, 5 shadows, 6 gamma, 7 automatic levels.
  std::array<bool, 8> Tone{};
  // Amounts of tone items 0 to 5.
  std::array<int32_t, 6> ToneAmount{};
  float Gamma = 1.0f;
  // Effects, by item: 0 sharpen, 1 focus, 2 edge emphasis, 3 soften,
  // 4 median, 5 jaggy reduction; and their amounts (0..100).
  std::array<bool, 6> Effect{};
  std::array<int32_t, 6> EffectAmount{};
};

// --- names ----------------------------------------------------------------

// The folder the output of Entry goes to: Job.Folder, or the entry's own
// folder with its trailing '/'.
std::string BatchOutputFolder(const TBatchJob& Job, const std::string& Entry);
// The output name of Entry at list position Index, without extension. The
// same-name rule drops every occurrence of the entry's extension from its
// file name ("a.jpg.jpg" gives "a"); the numbered rule pads the position to
// three digits (0 gives "000", 1000 gives "1000").
std::string BatchOutputName(const TBatchJob& Job, const std::string& Entry, int32_t Index);
// Folder, name and ".jpg" or ".bmp" of list entry Index.
std::string BatchOutputPath(const TBatchJob& Job, int32_t Index);

// The names of a drop that go to the list: those naming an existing file
// whose extension, in lower case, is ".jpg", ".jpeg" or ".bmp", in drop order.
std::vector<std::string> AcceptedBatchFiles(const std::vector<std::string>& Names);

// A typed output folder as the run uses it: with a trailing '/' added when
// it has none; an empty text stays empty.
std::string BatchFolderText(const std::string& Typed);

// The value of a decimal text such as "1.0", "-.5" or "2e-1", blanks around
// it allowed; false for anything else (no number, "inf", "nan", a trailing
// character). The decimal point is '.' whatever the locale.
bool ParseDecimal(const std::string& Text, long double& Value);

// --- the overwrite check ----------------------------------------------------

enum TBatchOverwriteKind : uint8_t {
  boInput,     // the output is one of the list's files itself
  boExisting,  // the output names another file that exists
  boRepeated,  // an earlier file of the list is written to the same name
};

struct TBatchOverwrite {
  int32_t Index;
  std::string Output;
  TBatchOverwriteKind Kind;
};

// The files of the list whose output would replace a file: one row per such
// entry, in list order. Entries whose file does not exist write nothing and
// are left out.
std::vector<TBatchOverwrite> BatchOverwrites(const TBatchJob& Job);

// --- the per-file plan --------------------------------------------------------

struct TBatchSize {
  int32_t Width = 0;
  int32_t Height = 0;
  friend bool operator==(const TBatchSize&, const TBatchSize&) = default;
};

// The size a W x H picture is brought to: mode 0 keeps it, 1 doubles it,
// 2 halves it (div 2), 3 scales both sides by Percent (x p div 100), 4 gives
// (Width, Height) of Values or, with the aspect kept, fits the picture into
// (TargetWidth, TargetHeight) of Job:
//   w x 64 div h < W x 64 div H  ->  (w, H x w div W)
//   otherwise                    ->  (W x h div H, h)
// An unknown mode keeps the size. A product beyond 32 bits raises
// EIntOverflow.
TBatchSize BatchTargetSize(int32_t W, int32_t H, const TBatchJob& Job, const TBatchValues& Values);

// The routines a run applies after the resize.
enum TBatchRoutine : uint8_t {
  brHighlight,
  brShadow,
  brGamma,
  brBrightness,
  brLightness,
  brSaturation,
  brContrast,
  brSharpen,
  brFocus,
  brEdge,
  brSoften,
  brMedian,
  brJaggies,
  brAutoLevels,
};

// One routine call: the integer amount, or the value of the routines that
// take a real (gamma, sharpen strength, focus, the automatic levels' clip).
struct TBatchStep {
  TBatchRoutine Routine;
  int32_t Amount = 0;
  float Value = 0.0f;
  friend bool operator==(const TBatchStep&, const TBatchStep&) = default;
};

// The steps of one file, in the order they run: the checked tone
// corrections (highlights, shadows, gamma, brightness, lightness,
// saturation, contrast; each also with amount 0), the checked effects with
// an amount above 0 (sharpen at amount / 100, focus, edge emphasis, soften,
// median, jaggy reduction), and the automatic levels (clip 0.015) last.
std::vector<TBatchStep> BatchSteps(const TBatchValues& Values);

// Runs one step on a 24-bit picture (the routine's own result: false when it
// refused its argument and left the picture alone).
bool RunBatchStep(TBitmap& Bitmap, const TBatchStep& Step);

// --- the run --------------------------------------------------------------

// Loads a picture file through the picture-format registry as a 24-bit
// bitmap into Bitmap (the decoded picture is taken over, not copied). An
// unreadable or empty picture raises; Bitmap is then left as it was.
void LoadBatchPicture(const std::string& FileName, TBitmap& Bitmap);

// Writes Bitmap to Output as JPEG at Quality or as BMP, through a temporary
// file renamed over the target (left to the system's write-back, not waited
// for). The picture may be used up by the write
// (Bitmap is left empty). Raises on failure, nothing half-written left.
void SaveBatchPicture(TBitmap& Bitmap, const std::string& Output, bool Jpeg, int32_t Quality);

struct TBatchFailure {
  int32_t Index;
  std::string File;
  std::string Reason;
};

struct TBatchReport {
  // Files written.
  int32_t Written = 0;
  // Files gone through (written, skipped or failed).
  int32_t Done = 0;
  // Files not written, with the reason, in list order.
  std::vector<TBatchFailure> Failed;
  // The run stopped before its last file.
  bool Aborted = false;
};

// What the run asks of its window between files.
struct TBatchHooks {
  // Before each file: the progress figure moves on by one.
  std::function<void()> StepProgress;
  // Before each file, after the step: false stops the run there.
  std::function<bool()> Running;
  // Then pending window messages are handled (Abort arrives here).
  std::function<void()> ProcessMessages;
  // The current values for the file about to be done.
  std::function<TBatchValues()> Values;
};

// Runs Job: for each file, in list order, the hooks, then load, resize (modes
// 1 to 4, also to the same size), the steps of BatchSteps and the save to
// BatchOutputPath. A missing or unreadable file, a target side below 3 and a
// failed write are reported in the result and the run goes on; every file
// keeps its list number. Only an error of a hook stops the run.
TBatchReport RunBatch(const TBatchJob& Job, const TBatchHooks& Hooks);

// The completion message: "一括処理完了！", how many files were written,
// and the files that were not, each with its reason.
std::string BatchCompletionMessage(const TBatchReport& Report, int32_t FileCount);
