// The batch run: naming, the per-file plan, the overwrite check and the run
// itself over the picture-format registry and the library's batch routines.
#include "editor/batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <exception>
#include <filesystem>
#include <iterator>
#include <set>
#include <utility>

#include "imagelib/bmptypes/bmptypes.h"
#include "imagelib/stringfunc/stringfunc.h"
#include "imageproc/VCLImageUtils_lumora/VCLImageUtils_lumora.h"
#include "imageproc/imageresize/imageresize.h"
#include "platform/codecs/jpeg.h"
#include "platform/codecs/raster.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/mathx.h"
#include "platform/streams.h"
#include "platform/text.h"

namespace {

// The kernel kind the editor passes to the cubic resamplers: cubic
// convolution with a = -1.
constexpr CubicKernelKind kCubicKind = 2;
// The automatic levels' clip fraction of the batch run.
constexpr float kAutoLevelClip = 0.015f;
// The smallest target side a file is processed at.
constexpr int32_t kMinTargetSide = 3;
// Failures listed by name in the completion message; the rest are counted.
constexpr size_t kListedFailures = 20;

// The tone corrections in the order they run, with the item of each and the
// index of its amount (-1: the gamma value).
struct TToneRow {
  int32_t Item;
  TBatchRoutine Routine;
  int32_t AmountIndex;
};
constexpr TToneRow kToneOrder[] = {
    {4, brHighlight, 4}, {5, brShadow, 5},     {6, brGamma, -1},   {0, brBrightness, 0},
    {1, brLightness, 1}, {2, brSaturation, 2}, {3, brContrast, 3},
};
constexpr int32_t kAutoLevelItem = 7;

// The effects in the order they run; item i has amount i.
constexpr TBatchRoutine kEffectOrder[] = {brSharpen, brFocus, brEdge, brSoften, brMedian, brJaggies};

// What each routine is called with.
using TStepRunner = bool (*)(TBitmap&, const TBatchStep&);
constexpr TStepRunner kStepRunners[] = {
    /* brHighlight  */ [](TBitmap& B, const TBatchStep& S) { return HighlightContrastBatch(B, S.Amount); },
    /* brShadow     */ [](TBitmap& B, const TBatchStep& S) { return ShadowContrastBatch(B, S.Amount); },
    /* brGamma      */ [](TBitmap& B, const TBatchStep& S) { return AdjustGammaBatch(B, S.Value); },
    /* brBrightness */ [](TBitmap& B, const TBatchStep& S) { return AdjustBrightnessBatch(B, S.Amount); },
    /* brLightness  */ [](TBitmap& B, const TBatchStep& S) { return AdjustLightnessBatch(B, S.Amount); },
    /* brSaturation */
    [](TBitmap& B, const TBatchStep& S) { return MatrixSaturationBatch(B, static_cast<long double>(S.Amount)); },
    /* brContrast   */ [](TBitmap& B, const TBatchStep& S) { return AdjustContrastBatch(B, S.Amount); },
    /* brSharpen    */ [](TBitmap& B, const TBatchStep& S) { return LaplaceSharpenBatch(B, S.Value); },
    /* brFocus      */ [](TBitmap& B, const TBatchStep& S) { return FocusBatch(B, S.Value); },
    /* brEdge       */ [](TBitmap& B, const TBatchStep& S) { return EdgeEnhance5x5Batch(B, S.Amount); },
    /* brSoften     */ [](TBitmap& B, const TBatchStep& S) { return SoftenBitmap(B, S.Amount); },
    /* brMedian     */ [](TBitmap& B, const TBatchStep& S) { return MedianFilterBatch(B, S.Amount); },
    /* brJaggies    */ [](TBitmap& B, const TBatchStep& S) { return ReduceJaggiesBatch(B, S.Amount); },
    /* brAutoLevels */ [](TBitmap& B, const TBatchStep& S) { return AutoAdjustBatch(B, S.Value); },
};
static_assert(std::size(kStepRunners) == brAutoLevels + 1, "one runner per routine");

// The run's own failures: the reason is the whole text of the report line.
class EBatchSkip : public Exception {
 public:
  using Exception::Exception;
};

// A file's identity on the disk, to tell whether two names are one file.
struct TFileId {
  dev_t Device;
  ino_t Inode;
  friend auto operator<=>(const TFileId&, const TFileId&) = default;
};

bool FileIdOf(const std::string& Path, TFileId& Id) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  Id = {st.st_dev, st.st_ino};
  return true;
}

// The name two spellings of one path share ("a//b", "a/./b").
std::string PathKey(const std::string& Path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(Path, ec);
  if (ec) p = Path;
  return p.lexically_normal().string();
}

bool IsBlank(char C) { return C == ' ' || C == '\t'; }

}  // namespace

// ---------------------------------------------------------------------------
// Names.

std::string BatchOutputFolder(const TBatchJob& Job, const std::string& Entry) {
  return Job.OwnFolder ? ExtractFilePath(Entry) : Job.Folder;
}

std::string BatchOutputName(const TBatchJob& Job, const std::string& Entry, int32_t Index) {
  switch (Job.Naming) {
    case bnSameName:
      return FileNameWithoutExt(Entry);
    case bnAppend:
      return FileNameWithoutExt(Entry) + Job.AppendText;
    case bnPrepend:
      return Job.PrependText + FileNameWithoutExt(Entry);
    case bnNumbered:
      break;
  }
  return Job.NumberBase + ZeroPad3(Index);
}

std::string BatchOutputPath(const TBatchJob& Job, int32_t Index) {
  const std::string& entry = Job.Files.at(static_cast<size_t>(Index));
  return BatchOutputFolder(Job, entry) + BatchOutputName(Job, entry, Index) + (Job.Jpeg ? ".jpg" : ".bmp");
}

std::vector<std::string> AcceptedBatchFiles(const std::vector<std::string>& Names) {
  std::vector<std::string> accepted;
  for (const std::string& name : Names)
    if ((ExtIs(name, ".jpg") || ExtIs(name, ".jpeg") || ExtIs(name, ".bmp")) && FileExists(name))
      accepted.push_back(name);
  return accepted;
}

std::string BatchFolderText(const std::string& Typed) { return Typed.empty() ? Typed : AddBackslash(Typed); }

bool ParseDecimal(const std::string& Text, long double& Value) {
  size_t begin = 0, end = Text.size();
  while (begin < end && IsBlank(Text[begin])) ++begin;
  while (end > begin && IsBlank(Text[end - 1])) --end;
  bool negative = false;
  if (begin < end && (Text[begin] == '+' || Text[begin] == '-')) {
    negative = Text[begin] == '-';
    ++begin;
  }
  // A digit or the point must follow: from_chars alone would also take
  // "inf" and "nan".
  if (begin >= end || !(Text[begin] == '.' || (Text[begin] >= '0' && Text[begin] <= '9'))) return false;
  long double v = 0;
  const char* first = Text.data() + begin;
  const char* last = Text.data() + end;
  const auto result = std::from_chars(first, last, v, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != last) return false;
  Value = negative ? -v : v;
  return true;
}

// ---------------------------------------------------------------------------
// The overwrite check.

std::vector<TBatchOverwrite> BatchOverwrites(const TBatchJob& Job) {
  std::set<TFileId> inputs;
  for (const std::string& file : Job.Files) {
    TFileId id;
    if (FileIdOf(file, id)) inputs.insert(id);
  }
  std::vector<TBatchOverwrite> result;
  std::set<std::string> written;
  for (size_t i = 0; i < Job.Files.size(); ++i) {
    if (!FileExists(Job.Files[i])) continue;
    const int32_t index = static_cast<int32_t>(i);
    const std::string output = BatchOutputPath(Job, index);
    if (!written.insert(PathKey(output)).second) {
      result.push_back({index, output, boRepeated});
      continue;
    }
    TFileId id;
    if (FileIdOf(output, id))
      result.push_back({index, output, inputs.count(id) ? boInput : boExisting});
    else if (::access(output.c_str(), F_OK) == 0)
      result.push_back({index, output, boExisting});  // a folder or other non-file of that name
  }
  return result;
}

// ---------------------------------------------------------------------------
// The per-file plan.

TBatchSize BatchTargetSize(int32_t W, int32_t H, const TBatchJob& Job, const TBatchValues& Values) {
  switch (Job.ResizeMode) {
    case 1:
      return {CheckedMul(W, 2), CheckedMul(H, 2)};
    case 2:
      return {W / 2, H / 2};
    case 3:
      return {CheckedMul(W, Values.Percent) / 100, CheckedMul(H, Values.Percent) / 100};
    case 4: {
      if (!Values.KeepAspect) return {Values.Width, Values.Height};
      const int32_t w = Job.TargetWidth, h = Job.TargetHeight;
      if (w <= 0 || h <= 0 || W <= 0 || H <= 0) throw EIntOverflow("Division by zero");
      if (CheckedMul(w, 64) / h < CheckedMul(W, 64) / H) return {w, CheckedMul(H, w) / W};
      return {CheckedMul(W, h) / H, h};
    }
    default:
      return {W, H};
  }
}

std::vector<TBatchStep> BatchSteps(const TBatchValues& Values) {
  std::vector<TBatchStep> steps;
  for (const TToneRow& row : kToneOrder) {
    if (!Values.Tone[static_cast<size_t>(row.Item)]) continue;
    if (row.AmountIndex < 0)
      steps.push_back({row.Routine, 0, Values.Gamma});
    else
      steps.push_back({row.Routine, Values.ToneAmount[static_cast<size_t>(row.AmountIndex)], 0.0f});
  }
  for (size_t item = 0; item < std::size(kEffectOrder); ++item) {
    const int32_t amount = Values.EffectAmount[item];
    if (!Values.Effect[item] || amount <= 0) continue;
    const TBatchRoutine routine = kEffectOrder[item];
    // The sharpen strength is the amount in hundredths: the quotient in
    // extended precision, rounded once to single (50 gives exactly 0.5).
    // Focus takes its amount as a real as it stands.
    float value = 0.0f;
    if (routine == brSharpen) value = ToSingle(static_cast<long double>(amount) / 100.0L);
    if (routine == brFocus) value = static_cast<float>(amount);
    steps.push_back({routine, amount, value});
  }
  if (Values.Tone[kAutoLevelItem]) steps.push_back({brAutoLevels, 0, kAutoLevelClip});
  return steps;
}

bool RunBatchStep(TBitmap& Bitmap, const TBatchStep& Step) {
  return kStepRunners[static_cast<size_t>(Step.Routine)](Bitmap, Step);
}

// ---------------------------------------------------------------------------
// One file.

void LoadBatchPicture(const std::string& FileName, TBitmap& Bitmap) {
  TPicture picture;
  picture.LoadFromFile(FileName);
  TGraphic* graphic = picture.Graphic();
  if (!graphic || graphic->Empty()) throw EInvalidGraphic("The picture is empty");
  // The picture object dies here, so its decoded bitmap is taken as it is
  // rather than copied: the same pixels an assignment would give.
  TBitmap loaded;
  if (auto* decoded = dynamic_cast<TBitmap*>(graphic))
    loaded.TakeOver(*decoded);
  else if (auto* raster = dynamic_cast<TRasterGraphic*>(graphic))
    loaded.TakeOver(raster->Bitmap());
  else
    loaded.Assign(graphic);
  loaded.SetPixelFormat(pf24bit);
  Bitmap.TakeOver(loaded);
}

void SaveBatchPicture(TBitmap& Bitmap, const std::string& Output, bool Jpeg, int32_t Quality) {
  TMemoryStream encoded;
  if (Jpeg) {
    // The encoder reads the rows of its own picture: the finished bitmap
    // moves in rather than being copied.
    TJPEGImage jpeg;
    jpeg.SetCompressionQuality(Quality);
    jpeg.Bitmap().TakeOver(Bitmap);
    jpeg.SaveToStream(encoded);
  } else {
    // A BMP image is as large as the picture: the stream's block is sized
    // once (a size set and taken back keeps its block), so writing it never
    // holds an outgrown block beside a grown one.
    const int64_t size = 54 + int64_t{Bitmap.RowBytes()} * Bitmap.Height();
    if (size <= INT32_MAX) {
      encoded.SetSize(static_cast<int32_t>(size));
      encoded.SetSize(0);
    }
    Bitmap.SaveToStream(encoded);
  }
  // A flush per file would cost about as much as the file's own work; the
  // rename alone keeps every output whole whatever the run does.
  WriteFileAtomically(Output, encoded.Memory(), static_cast<size_t>(encoded.Size()), false);
}

namespace {

std::string Reason(const char* What, const std::exception& E) { return std::string(What) + "（" + E.what() + "）"; }

// Loads, resizes, corrects and saves entry Index; raises EBatchSkip with
// the report line's reason when the file is not written.
void ProcessBatchFile(const TBatchJob& Job, const TBatchValues& Values, int32_t Index, const std::string& Output) {
  const std::string& file = Job.Files[static_cast<size_t>(Index)];
  TBitmap work;
  try {
    LoadBatchPicture(file, work);
  } catch (const std::exception& E) {
    throw EBatchSkip(Reason("読み込めません", E));
  }

  TBatchSize size;
  try {
    size = BatchTargetSize(work.Width(), work.Height(), Job, Values);
  } catch (const std::exception& E) {
    throw EBatchSkip(Reason("変換後の大きさを計算できません", E));
  }
  if (size.Width < kMinTargetSide || size.Height < kMinTargetSide)
    throw EBatchSkip("変換後の大きさが小さすぎます（" + IntToStr(size.Width) + " X " + IntToStr(size.Height) + "）");

  try {
    if (Job.ResizeMode >= 1 && Job.ResizeMode <= 4) {
      if (Job.UseSSE2)
        ResampleCubicQuietSSE2(work, size.Width, size.Height, kCubicKind);
      else
        ResampleCubicQuiet(work, size.Width, size.Height, kCubicKind);
    }
    for (const TBatchStep& step : BatchSteps(Values)) RunBatchStep(work, step);
  } catch (const std::exception& E) {
    throw EBatchSkip(Reason("処理できません", E));
  }

  try {
    SaveBatchPicture(work, Output, Job.Jpeg, Values.JpegQuality);
  } catch (const std::exception& E) {
    throw EBatchSkip(Reason("保存できません", E));
  }
}

}  // namespace

TBatchReport RunBatch(const TBatchJob& Job, const TBatchHooks& Hooks) {
  TBatchReport report;
  const int32_t count = static_cast<int32_t>(Job.Files.size());
  for (int32_t i = 0; i < count; ++i) {
    if (Hooks.StepProgress) Hooks.StepProgress();
    if (Hooks.Running && !Hooks.Running()) {
      report.Aborted = true;
      break;
    }
    if (Hooks.ProcessMessages) Hooks.ProcessMessages();
    ++report.Done;

    const std::string& file = Job.Files[static_cast<size_t>(i)];
    // A name that is there but no regular file (a pipe) is left to the
    // reader, which refuses it as no picture file.
    if (!PathExists(file) || DirectoryExists(file)) {
      report.Failed.push_back({i, file, "ファイルがありません"});
      continue;
    }
    const TBatchValues values = Hooks.Values ? Hooks.Values() : TBatchValues{};
    try {
      ProcessBatchFile(Job, values, i, BatchOutputPath(Job, i));
      ++report.Written;
    } catch (const EBatchSkip& E) {
      report.Failed.push_back({i, file, E.what()});
    }
  }
  return report;
}

std::string BatchCompletionMessage(const TBatchReport& Report, int32_t FileCount) {
  std::string text = "一括処理完了！\n" + IntToStr(Report.Written) + " 個のファイルを保存しました。";
  if (Report.Aborted && FileCount > Report.Done)
    text += "\n中止したため、" + IntToStr(FileCount - Report.Done) + " 個のファイルは処理していません。";
  if (!Report.Failed.empty()) {
    text += "\n次の " + IntToStr(static_cast<int64_t>(Report.Failed.size())) + " 個のファイルは保存できませんでした：";
    for (size_t i = 0; i < Report.Failed.size() && i < kListedFailures; ++i)
      text += "\n" + Report.Failed[i].File + "\n　" + Report.Failed[i].Reason;
    if (Report.Failed.size() > kListedFailures)
      text += "\nほか " + IntToStr(static_cast<int64_t>(Report.Failed.size() - kListedFailures)) + " 個";
  }
  return text;
}
