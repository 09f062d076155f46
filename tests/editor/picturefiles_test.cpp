// The main window's picture files under scripted dialogs: opening every
// format, reading failures, Save as and Save, the save question, closing,
// the recent-file menu and the command groups.
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/Unit2.h"
#include "editor/main.h"
#include "editor/picturefile.h"
#include "platform/codecs/codecs.h"
#include "platform/errors.h"
#include "tests/editor/editor_fixtures.h"
#include "tests/platform/codec_fixtures.h"

namespace {

using codec_fixtures::Bytes;
using codec_fixtures::Color;

// The text of the question the form asks before dropping unsaved edits; the scripted dialogs log
// it as "message " followed by this text, so the tests compare whole logs against it.
const std::string kQuestion = "編集中のファイルを保存しますか？";

// Writes the bytes in binary mode and replaces any file already there. The tests use it to plant
// files with any content, including empty, truncated or mislabelled ones. Nothing is checked, and
// the stream closes when the function returns.
void WriteBytes(const std::string& Path, const Bytes& Data) {
  std::ofstream out(Path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
}

// Reads the whole file in binary mode. A file that cannot be opened gives an empty vector, because
// the iterator is already at its end.
Bytes ReadBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Four flat quarters, so even JPEG keeps each quarter's centre close.
const Color kQuarters[4] = {{200, 30, 30}, {30, 180, 60}, {40, 50, 210}, {128, 128, 128}};
// Each quarter is one 16 x 16 block of the JPEG coder, colours subsampled.
int QuarterOf(int32_t x, int32_t y) { return (x >= 16 ? 1 : 0) + (y >= 16 ? 2 : 0); }
// Each pixel takes the colour of its quarter through QuarterOf. For example, (20, 5) gives 1 + 0 =
// 1 and so the green entry, and (0, 31) gives 0 + 2 = 2 and so the blue entry.
std::unique_ptr<TBitmap> QuarterPicture() {
  return codec_fixtures::MakeBitmap(32, 32, [](int32_t x, int32_t y) { return kQuarters[QuarterOf(x, y)]; });
}

// A GIF written with literal codes only: 9-bit codes, and a clear code every
// 200 pixels keeps the decoder's table from widening them.
Bytes TinyGif(int32_t W, int32_t H, const std::vector<Color>& Palette, const std::function<int(int32_t, int32_t)>& Index) {
  // The GIF89a signature, followed by the logical screen size.
  Bytes f = {'G', 'I', 'F', '8', '9', 'a'};
  codec_fixtures::Put16(f, static_cast<uint32_t>(W));
  codec_fixtures::Put16(f, static_cast<uint32_t>(H));
  // The packed byte 0xF7 sets the global table flag, colour resolution 7, no sorting, and table
  // size 7, which means 2^(7+1) = 256 entries. The two zeros are the background index and the
  // aspect ratio.
  f.insert(f.end(), {0xF7, 0, 0});  // global table of 256 entries
  for (size_t i = 0; i < 256; ++i) {
    // Entries past the given palette are padded with black, so the table always holds 256 × 3 =
    // 768 bytes, as the packed byte declares.
    const Color c = i < Palette.size() ? Palette[i] : Color{0, 0, 0};
    f.insert(f.end(), {c.r, c.g, c.b});
  }
  // The image descriptor places one image at (0, 0) that fills the screen. Its packed byte 0 means
  // no local table and no interlacing.
  f.push_back(0x2C);
  codec_fixtures::Put16(f, 0);
  codec_fixtures::Put16(f, 0);
  codec_fixtures::Put16(f, static_cast<uint32_t>(W));
  codec_fixtures::Put16(f, static_cast<uint32_t>(H));
  f.push_back(0);
  // An LZW minimum code size of 8 makes 256 the clear code and 257 the end code. Codes start 9
  // bits wide, which is the width put writes.
  f.push_back(8);
  Bytes data;
  uint32_t acc = 0;
  int bits = 0;
  // Packs each 9-bit code least significant bit first into acc and pushes every whole byte. For
  // example, put(256) leaves byte 0x00 with acc = 1 and bits = 1. Then put(3) makes acc = 1 | 6 =
  // 7 and bits = 10, pushes 0x07, and leaves bits = 2.
  auto put = [&](uint32_t code) {
    acc |= code << bits;
    for (bits += 9; bits >= 8; bits -= 8, acc >>= 8) data.push_back(static_cast<uint8_t>(acc));
  };
  // The stream starts with a clear code, so the decoder begins with a fresh table.
  put(256);
  int n = 0;
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x, ++n) {
      // Each literal after the first one following a clear adds a table entry, starting at 258.
      // Clearing every 200 pixels keeps the next entry far below 512, where the decoder would
      // switch to 10-bit codes that put cannot write. A 32 x 32 image gets clears at pixels 200,
      // 400, 600, 800 and 1000.
      if (n > 0 && n % 200 == 0) put(256);
      // Index must return a value below 256; a larger value would be read as a control code or an
      // entry that is not there.
      put(static_cast<uint32_t>(Index(x, y)));
    }
  // The end-of-information code, written at the same 9-bit width.
  put(257);
  // After each put fewer than 8 bits remain, so at most one partial byte is left to flush.
  if (bits > 0) data.push_back(static_cast<uint8_t>(acc));
  // Splits the code stream into sub-blocks of at most 255 bytes, each one preceded by its length
  // byte.
  for (size_t i = 0; i < data.size(); i += 255) {
    const size_t len = std::min<size_t>(255, data.size() - i);
    f.push_back(static_cast<uint8_t>(len));
    f.insert(f.end(), data.begin() + static_cast<std::ptrdiff_t>(i), data.begin() + static_cast<std::ptrdiff_t>(i + len));
  }
  // A zero-length block ends the image data; 0x3B is the file trailer.
  f.push_back(0);
  f.push_back(0x3B);
  return f;
}

// The picture file of each format, made by its own encoder where there is one.
Bytes QuarterFile(const std::string& Format) {
  // Every format is built from the same four-quarter picture, so one set of expected colours
  // serves all of them.
  auto picture = QuarterPicture();
  if (Format == "bmp") return codec_fixtures::SavedBytes(*picture);
  // Quality 95 keeps the flat quarters close enough for the 12-per-channel tolerance the open test
  // allows.
  if (Format == "jpg") {
    TJPEGImage jpeg;
    jpeg.Assign(picture.get());
    jpeg.SetCompressionQuality(95);
    return codec_fixtures::SavedBytes(jpeg);
  }
  if (Format == "png") {
    TPNGObject png;
    png.Assign(picture.get());
    return codec_fixtures::SavedBytes(png);
  }
  // The palette order matches kQuarters, so QuarterOf gives each pixel's palette index directly.
  if (Format == "gif")
    return TinyGif(32, 32, {kQuarters[0], kQuarters[1], kQuarters[2], kQuarters[3]}, QuarterOf);
  // ico: one 24-bit DIB image without transparent pixels.
  const Bytes dib = codec_fixtures::DibImage(
      32, 32, 24, {},
      [](int32_t x, int32_t y) {
        // The colour is packed as red << 16 | green << 8 | blue for the DIB writer.
        const Color c = kQuarters[QuarterOf(x, y)];
        return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
      },
      [](int32_t, int32_t) { return false; });
  // An icon directory with one entry: the 32 x 32, 24-bit image above.
  return codec_fixtures::IconFile({{dib, 32, 32, 24}});
}

// The object names of the menu's actions in menu order; the layout test compares positions by
// these names.
std::vector<std::string> MenuNames(QMenu* Menu) {
  std::vector<std::string> names;
  for (QAction* a : Menu->actions()) names.push_back(a->objectName().toStdString());
  return names;
}

// The recent items, top to bottom.
std::vector<std::string> RecentTexts(TForm1& Form) {
  // The recent items are taken as the actions lying between the ones named N38 and N16. Without
  // N38 the result is empty. Each item's data (the full path) is read rather than its shown text.
  std::vector<std::string> texts;
  bool inside = false;
  for (QAction* a : Form.File1->actions()) {
    const std::string name = a->objectName().toStdString();
    if (name == "N38") {
      inside = true;
    } else if (name == "N16") {
      break;
    } else if (inside) {
      texts.push_back(a->data().toString().toStdString());
    }
  }
  return texts;
}

// Each test gets a fresh main window wired to scripted dialogs. TearDown then fails any test that
// queued a dialog answer the form never asked for.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A Qt application object must exist before any widget is built.
    editor_fixtures::EnsureApplication();
    // The form takes the address of Dialogs, so every dialog it runs consumes the next queued
    // answer. Dialogs is declared before Form, so it is destroyed after the form that points to
    // it.
    Form = std::make_unique<TForm1>(nullptr, &Dialogs);
  }
  // gtest evaluates the streamed front() only when the expectation fails, so it is never called on
  // an empty list.
  void TearDown() override { EXPECT_TRUE(Dialogs.Unanswered.empty()) << Dialogs.Unanswered.front(); }

  // Writes a gradient BMP of W x H into the scratch folder.
  std::string MakeBmp(const std::string& Name, int32_t W = 20, int32_t H = 14) {
    const std::string path = Dir.File(Name);
    editor_fixtures::Gradient(W, H)->SaveToFile(path);
    return path;
  }
  // Opens a gradient BMP and edits it once, so there is something to save.
  std::string OpenEdited(const std::string& Name) {
    // One effect marks the document modified and leaves an undo entry, which is what triggers the
    // save question.
    const std::string path = MakeBmp(Name);
    EXPECT_TRUE(Form->OpenImageFile(path));
    Form->Document.ApplyEffect(6);
    EXPECT_TRUE(Form->Document.Modified);
    return path;
  }
  bool Enabled(const std::string& Name) {
    // A name is first looked up as a menu action and then as a tool button. A name that matches
    // neither fails the test instead of passing as disabled.
    if (QAction* a = Form->Action(Name)) return a->isEnabled();
    if (QToolButton* b = Form->Button(Name)) return b->isEnabled();
    ADD_FAILURE() << "no control " << Name;
    return false;
  }
  std::string Caption() { return Form->windowTitle().toStdString(); }
  // Panel 1 holds the path and size of the document.
  std::string Status() { return Form->StatusPanel[1]->text().toStdString(); }

  editor_fixtures::TScratchDir Dir;
  TScriptedDialogs Dialogs;
  std::unique_ptr<TForm1> Form;
};

// ---------------------------------------------------------------------------
// Opening.

// A file name that looks like markup is shown as it stands in the status
// bar (both panels are plain-text labels).
TEST_F(FilesTest, AFileNameThatLooksLikeMarkupIsShownAsPlainText) {
  const std::string path = MakeBmp("<h1 style=\"color:red\">BROKEN.bmp", 8, 6);
  ASSERT_TRUE(Form->OpenImageFile(path));
  // The status shows the path as written, then a full-width space, then " 8 X 6" (width before
  // height).
  EXPECT_EQ(Status(), path + "　 8 X 6");
  for (const QLabel* label : Form->StatusPanel) EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST_F(FilesTest, OpenThroughTheDialogMakesTheFileTheDocument) {
  const std::string path = MakeBmp("a.bmp", 640, 480);
  // A starting folder the first open dialog should receive unchanged.
  Form->FLastDir = "/start";
  Dialogs.QueueOpen(path);
  Form->Action("Open1")->trigger();

  ASSERT_EQ(Dialogs.OpenRuns.size(), 1u);
  EXPECT_EQ(Dialogs.OpenRuns[0].InitialDir, "/start");
  const std::vector<TFileFilter> filters = ParseFileFilter(Dialogs.OpenRuns[0].Filter);
  ASSERT_EQ(filters.size(), 4u);
  EXPECT_EQ(filters[0].Description, "すべてのファイル (*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)");
  EXPECT_EQ(filters[0].Patterns, (std::vector<std::string>{"*.jpg", "*.jpeg", "*.bmp"}));
  EXPECT_EQ(filters[3].Description, "ビットマップ (*.bmp)");

  ASSERT_NE(Form->Document.Image(), nullptr);
  EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*editor_fixtures::Gradient(640, 480)));
  EXPECT_EQ(Status(), path + "　 640 X 480");
  EXPECT_EQ(Caption(), "るもら丸  " + path);
  EXPECT_EQ(Form->FDocPath, path);
  // After the open the last folder becomes the folder of the opened file, so the next dialog
  // starts there.
  EXPECT_EQ(Form->FLastDir, Dir.Path());
  EXPECT_EQ(Form->SavePictureDialog.FileName, path);
  // A .bmp document selects filter 1 with the default extension bmp in the save dialog, and its
  // file name is the opened path.
  EXPECT_EQ(Form->SavePictureDialog.FilterIndex, 1);
  EXPECT_EQ(Form->SavePictureDialog.DefaultExt, "bmp");
  EXPECT_EQ(RecentTexts(*Form), std::vector<std::string>{path});
  EXPECT_FALSE(Form->Document.Modified);
  // A freshly opened file has nothing to undo.
  EXPECT_FALSE(Form->undoitem->isEnabled());

  // The next run starts in the folder of the file.
  Dialogs.QueueCancel();
  // A second open action, cancelled, shows that the next run starts in the remembered folder.
  Form->Action("OpenPicture1")->trigger();
  EXPECT_EQ(Dialogs.OpenRuns.at(1).InitialDir, Dir.Path());
}

TEST_F(FilesTest, OpensEveryPictureFormat) {
  struct Case {
    const char* format;
    int tolerance;  // per channel
  };
  // Lossless formats must match exactly; JPEG may differ by up to 12 per channel.
  const Case cases[] = {{"bmp", 0}, {"png", 0}, {"gif", 0}, {"ico", 0}, {"jpg", 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string path = Dir.File(std::string("quarters.") + c.format);
    WriteBytes(path, QuarterFile(c.format));
    ASSERT_TRUE(Form->OpenImageFile(path));
    const TBitmap& image = *Form->Document.Image();
    ASSERT_EQ(image.Width(), 32);
    ASSERT_EQ(image.Height(), 32);
    // Every format is converted to 24 bits per pixel on opening.
    EXPECT_EQ(image.PixelFormat(), pf24bit);
    // The four quarter centres plus the corner (0, 31), which lies in quarter 0 + 2 = 2.
    for (const TPoint p : {Point(8, 8), Point(24, 8), Point(8, 24), Point(24, 24), Point(0, 31)}) {
      const Color got = codec_fixtures::PixelAt(image, p.X, p.Y);
      const Color want = kQuarters[QuarterOf(p.X, p.Y)];
      EXPECT_NEAR(got.r, want.r, c.tolerance) << p.X << "," << p.Y;
      EXPECT_NEAR(got.g, want.g, c.tolerance) << p.X << "," << p.Y;
      EXPECT_NEAR(got.b, want.b, c.tolerance) << p.X << "," << p.Y;
    }
  }
}

TEST_F(FilesTest, DocumentExtensionSetsTheSaveDialogFilter) {
  for (const char* f : {"jpg", "gif", "bmp"}) WriteBytes(Dir.File(std::string("q.") + f), QuarterFile(f));
  WriteBytes(Dir.File("photo.JPG"), QuarterFile("jpg"));
  struct Step {
    const char* file;
    int32_t index;
    const char* ext;
  };
  // A GIF keeps what the dialog had before.
  const Step steps[] = {{"photo.JPG", 2, "jpg"}, {"q.gif", 2, "jpg"}, {"q.bmp", 1, "bmp"}, {"q.gif", 1, "bmp"}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.file);
    ASSERT_TRUE(Form->OpenImageFile(Dir.File(s.file)));
    EXPECT_EQ(Form->SavePictureDialog.FilterIndex, s.index);
    EXPECT_EQ(Form->SavePictureDialog.DefaultExt, s.ext);
    EXPECT_EQ(Form->SavePictureDialog.FileName, Dir.File(s.file));
  }
}

TEST_F(FilesTest, UnreadableFileIsReportedAndTheDocumentStaysAsItWas) {
  // The document starts edited and with a selection, so the test can show that a failed open
  // disturbs none of it.
  const std::string good = OpenEdited("good.bmp");
  Form->Document.SetSelection(Point(2, 2), Point(9, 7));
  const auto pixels = Pixels(*Form->Document.Image());

  Bytes png = QuarterFile("png");
  // Half of a valid PNG, cut off mid-stream.
  png.resize(png.size() / 2);
  WriteBytes(Dir.File("truncated.png"), png);
  WriteBytes(Dir.File("corrupt.bmp"), Bytes(80, 0x42));
  WriteBytes(Dir.File("empty.jpg"), {});
  // Valid BMP bytes under an unknown extension, and in the next line under a .gif name. Both must
  // fail, so the reader is not chosen by the file's content.
  WriteBytes(Dir.File("picture.xyz"), QuarterFile("bmp"));
  WriteBytes(Dir.File("wrongname.gif"), QuarterFile("bmp"));
  for (const char* name : {"missing.bmp", "truncated.png", "corrupt.bmp", "empty.jpg", "picture.xyz", "wrongname.gif"}) {
    SCOPED_TRACE(name);
    const size_t before = Dialogs.Messages.size();
    // Each failure gives exactly one error message naming the file. The pixels, selection,
    // modified flag, undo, path, caption, recent list and save name all stay as they were.
    EXPECT_FALSE(Form->OpenImageFile(Dir.File(name)));
    ASSERT_EQ(Dialogs.Messages.size(), before + 1);
    EXPECT_EQ(Dialogs.Messages.back().Type, mtError);
    EXPECT_NE(Dialogs.Messages.back().Text.find(name), std::string::npos) << Dialogs.Messages.back().Text;
    EXPECT_EQ(Pixels(*Form->Document.Image()), pixels);
    EXPECT_TRUE(Form->Document.FHasSelection);
    EXPECT_TRUE(Form->Document.Modified);
    EXPECT_TRUE(Form->undoitem->isEnabled());
    EXPECT_EQ(Form->FDocPath, good);
    EXPECT_EQ(Caption(), "るもら丸  " + good);
    EXPECT_EQ(RecentTexts(*Form), std::vector<std::string>{good});
    EXPECT_EQ(Form->SavePictureDialog.FileName, good);
  }
}

// ---------------------------------------------------------------------------
// Saving.

TEST_F(FilesTest, SaveAsWritesBmpAndJpegThatReadBack) {
  OpenEdited("a.bmp");
  const auto pixels = Pixels(*Form->Document.Image());

  Dialogs.QueueSave(Dir.File("out.bmp"));
  Form->Action("SaveAs1")->trigger();
  // Save as clears the modified flag even though the document's path is left unchanged.
  EXPECT_FALSE(Form->Document.Modified);
  TBitmap reread;
  reread.LoadFromFile(Dir.File("out.bmp"));
  EXPECT_EQ(Pixels(reread), pixels);
  // The saved file goes to the top of the recent list.
  EXPECT_EQ(RecentTexts(*Form).front(), Dir.File("out.bmp"));
  // Save as leaves the document's own name alone.
  EXPECT_EQ(Form->FDocPath, Dir.File("a.bmp"));

  // The spin edit's quality reaches the encoder.
  for (int quality : {20, 100}) {
    // The quality set in SpinEdit1 is passed to the JPEG encoder, so a quality of 20 must give a
    // smaller file than 100.
    Form->SpinEdit1->setValue(quality);
    Dialogs.QueueSave(Dir.File("q" + std::to_string(quality) + ".jpeg"));
    Form->Action("SavePicture1")->trigger();
  }
  const Bytes low = ReadBytes(Dir.File("q20.jpeg"));
  const Bytes high = ReadBytes(Dir.File("q100.jpeg"));
  ASSERT_FALSE(low.empty());
  EXPECT_LT(low.size(), high.size());
  ASSERT_TRUE(Form->OpenImageFile(Dir.File("q100.jpeg")));
  const auto decoded = Pixels(*Form->Document.Image());
  ASSERT_EQ(decoded.size(), pixels.size());
  // At quality 100 each byte decodes within 8 of the saved picture.
  for (size_t i = 0; i < decoded.size(); ++i) ASSERT_NEAR(decoded[i], pixels[i], 8) << i;
  // Only the four saved files are in the folder; no temporary file is left behind.
  EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"a.bmp", "out.bmp", "q100.jpeg", "q20.jpeg"}));
}

TEST_F(FilesTest, SaveAsThatWritesNothingKeepsTheEditsUnsaved) {
  OpenEdited("a.bmp");
  // Another extension: refused with a message, nothing written.
  Dialogs.QueueSave(Dir.File("x.png"));
  Form->Action("SaveAs1")->trigger();
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Type, mtError);
  // A cancelled dialog: nothing at all.
  Dialogs.QueueCancel();
  Form->Action("SaveAs1")->trigger();
  // A folder that is not there: reported.
  Dialogs.QueueSave(Dir.File("no-such-folder/x.bmp"));
  Form->Action("SaveAs1")->trigger();
  // Cancelling added no message, so the missing folder's report is the second one, and it names
  // the path.
  ASSERT_EQ(Dialogs.Messages.size(), 2u);
  EXPECT_NE(Dialogs.Messages[1].Text.find("no-such-folder/x.bmp"), std::string::npos);
  // A folder in the file's place.
  std::filesystem::create_directory(Dir.File("taken.bmp"));
  Dialogs.QueueSave(Dir.File("taken.bmp"));
  Form->Action("SaveAs1")->trigger();
  EXPECT_EQ(Dialogs.Messages.size(), 3u);

  // None of these attempts clears the modified flag or adds a recent item.
  EXPECT_TRUE(Form->Document.Modified);
  EXPECT_EQ(Dir.Names(), (std::vector<std::string>{"a.bmp", "taken.bmp"}));
  EXPECT_EQ(RecentTexts(*Form), std::vector<std::string>{Dir.File("a.bmp")});
}

TEST_F(FilesTest, SaveWithASelectionWritesOnlyTheSelectionAndRedrawsTheFrame) {
  const std::string path = OpenEdited("doc.bmp");
  const auto unframed = Pixels(*Form->Document.Image());
  // The anchor lies below and to the right of the corner. The saved part still spans x 5 to 14 and
  // y 4 to 11, which is 10 x 8 pixels.
  Form->Document.SetSelection(Point(14, 11), Point(5, 4));
  const auto framed = Pixels(*Form->Document.Image());
  ASSERT_NE(framed, unframed);

  // Save writes to the document's own path without a dialog.
  Form->Action("Save1")->trigger();
  EXPECT_FALSE(Form->Document.Modified);
  TBitmap saved;
  saved.LoadFromFile(path);
  ASSERT_EQ(saved.Width(), 10);
  ASSERT_EQ(saved.Height(), 8);
  // Rows of 20 pixels, 60 bytes; the selection starts at pixel 5 of row 4.
  for (int32_t y = 0; y < 8; ++y)
    EXPECT_TRUE(std::equal(saved.ScanLine(y), saved.ScanLine(y) + 30, unframed.data() + 60 * (4 + y) + 15)) << y;
  // After the save the frame is drawn again, and the anchor and corner are kept as given rather
  // than reordered.
  EXPECT_EQ(Pixels(*Form->Document.Image()), framed);
  EXPECT_EQ(Form->Document.FBandAnchor, Point(14, 11));
  EXPECT_EQ(Form->Document.FBandCorner, Point(5, 4));
  EXPECT_TRUE(Form->Document.FHasSelection);
}

TEST_F(FilesTest, SaveOfAPictureWithoutAFileGoesThroughTheDialog) {
  // A picture without a file: commands are enabled and an undo entry is pushed by hand, so the
  // document counts as modified.
  Form->Document.AssignDocument(editor_fixtures::Gradient(8, 6));
  Form->EnableImageCommands();
  Form->Document.PushUndo();
  Dialogs.QueueCancel();
  Form->Action("Save1")->trigger();
  // With no path, Save runs the save dialog; cancelling it writes nothing and leaves the edits
  // unsaved.
  EXPECT_EQ(Dialogs.Log, std::vector<std::string>{"save"});
  EXPECT_TRUE(Form->Document.Modified);
  EXPECT_TRUE(Dir.Names().empty());

  Dialogs.QueueSave(Dir.File("pasted.bmp"));
  Form->Button("savebtn")->click();
  EXPECT_FALSE(Form->Document.Modified);
  EXPECT_EQ(Dir.Names(), std::vector<std::string>{"pasted.bmp"});
  // Saving through the dialog still leaves the document without a path of its own.
  EXPECT_EQ(Form->FDocPath, "");
}

TEST(PictureFileWrite, LeavesNoTemporaryFileAndKeepsTheOldFileOnFailure) {
  editor_fixtures::TScratchDir dir;
  auto picture = editor_fixtures::Gradient(9, 7);
  // Uppercase extensions are accepted, and only the two named files appear.
  WritePictureFile(*picture, dir.File("p.BMP"), 85);
  WritePictureFile(*picture, dir.File("p.JPG"), 85);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"p.BMP", "p.JPG"}));
  TBitmap back;
  back.LoadFromFile(dir.File("p.BMP"));
  EXPECT_EQ(Pixels(back), Pixels(*picture));

  // A picture the encoder refuses leaves the old file as it was.
  const Bytes old = ReadBytes(dir.File("p.JPG"));
  TBitmap empty;
  // An empty bitmap makes the encoder throw; GIF is not a format that can be written, and that
  // gives EFOpenError. Neither failure touches the existing JPEG.
  EXPECT_ANY_THROW(WritePictureFile(empty, dir.File("p.JPG"), 85));
  EXPECT_THROW(WritePictureFile(*picture, dir.File("p.gif"), 85), EFOpenError);
  EXPECT_EQ(ReadBytes(dir.File("p.JPG")), old);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"p.BMP", "p.JPG"}));

  // Through a link: the file it names is replaced, the link stays.
  std::filesystem::create_symlink(dir.File("p.BMP"), dir.File("link.bmp"));
  WritePictureFile(*editor_fixtures::Gradient(3, 3), dir.File("link.bmp"), 85);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.bmp")));
  back.LoadFromFile(dir.File("p.BMP"));
  EXPECT_EQ(back.Width(), 3);
}

// ---------------------------------------------------------------------------
// The save question.

TEST_F(FilesTest, YesToTheQuestionSavesTheWholePictureThenOpens) {
  OpenEdited("a.bmp");
  const auto unframed = Pixels(*Form->Document.Image());
  Form->Document.SetSelection(Point(2, 2), Point(9, 7));
  const std::string next = MakeBmp("b.bmp", 5, 4);
  Dialogs.QueueOpen(next);
  Dialogs.QueueMessageAnswer(mrYes);
  Dialogs.QueueSave(Dir.File("kept.bmp"));
  // The open dialog runs first, then the question, then the save dialog, as the log check below
  // shows.
  Form->Action("Open1")->trigger();

  EXPECT_EQ(Dialogs.Log, (std::vector<std::string>{"open", "message " + kQuestion, "save"}));
  EXPECT_EQ(Dialogs.Messages[0].Buttons, mbYesNo);
  TBitmap kept;
  kept.LoadFromFile(Dir.File("kept.bmp"));
  EXPECT_EQ(Pixels(kept), unframed);  // all of it, without the frame
  // After the save the chosen file opens and the old selection is gone.
  EXPECT_EQ(Form->FDocPath, next);
  EXPECT_FALSE(Form->Document.FHasSelection);
  EXPECT_EQ(Form->Document.Image()->Width(), 5);
}

TEST_F(FilesTest, OpenIsCancelledWhenTheAskedForSaveDoesNotHappen) {
  struct Case {
    const char* what;
    std::function<void(TScriptedDialogs&, const std::string&)> script;
  };
  // Three ways a requested save fails to happen: cancelled, unwritable folder, unknown extension.
  const Case cases[] = {
      {"dialog cancelled", [](TScriptedDialogs& d, const std::string&) { d.QueueCancel(); }},
      {"write failed", [](TScriptedDialogs& d, const std::string& dir) { d.QueueSave(dir + "/gone/x.bmp"); }},
      {"not a format", [](TScriptedDialogs& d, const std::string& dir) { d.QueueSave(dir + "/x.tif"); }},
  };
  const std::string path = OpenEdited("a.bmp");
  Form->Document.SetSelection(Point(2, 2), Point(9, 7));
  const auto framed = Pixels(*Form->Document.Image());
  const std::string next = MakeBmp("b.bmp", 5, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dialogs.QueueOpen(next);
    Dialogs.QueueMessageAnswer(mrYes);
    // Queues the answer the save dialog will receive after the question.
    c.script(Dialogs, Dir.Path());
    Form->Action("Open1")->trigger();
    // A failed save cancels the open and leaves path, edits, selection and drawn frame all
    // unchanged.
    EXPECT_EQ(Form->FDocPath, path);
    EXPECT_TRUE(Form->Document.Modified);
    EXPECT_TRUE(Form->Document.FHasSelection);
    EXPECT_EQ(Pixels(*Form->Document.Image()), framed);
  }
  // No opens without saving; an unchanged document asks nothing.
  Dialogs.QueueOpen(next);
  // Answering No opens the new file without saving.
  Dialogs.QueueMessageAnswer(mrNo);
  Form->Action("Open1")->trigger();
  EXPECT_EQ(Form->FDocPath, next);
  Dialogs.Log.clear();
  Dialogs.QueueOpen(path);
  Form->Action("Open1")->trigger();
  // A document with nothing modified is replaced after only the open dialog.
  EXPECT_EQ(Dialogs.Log, std::vector<std::string>{"open"});
  EXPECT_EQ(Form->FDocPath, path);
}

// ---------------------------------------------------------------------------
// Closing.

TEST_F(FilesTest, CloseAsksThenEmptiesTheWindowAndDisablesTheDocumentCommands) {
  OpenEdited("a.bmp");
  Form->Document.SetSelection(Point(2, 2), Point(9, 7));
  // Yes with a cancelled save keeps everything.
  Dialogs.QueueMessageAnswer(mrYes);
  Dialogs.QueueCancel();
  Form->Action("N34")->trigger();
  ASSERT_TRUE(Form->Document.HasDocument());

  Dialogs.QueueMessageAnswer(mrNo);
  Form->Action("N34")->trigger();
  // Two questions so far, one for each close.
  EXPECT_EQ(Dialogs.Messages.size(), 2u);
  EXPECT_FALSE(Form->Document.HasDocument());
  EXPECT_EQ(Form->Document.Image(), nullptr);
  EXPECT_FALSE(Form->Document.FHasSelection);
  EXPECT_EQ(Caption(), "るもら丸  ");
  EXPECT_EQ(Status(), "");
  EXPECT_EQ(Form->FDocPath, "");
  EXPECT_FALSE(Form->Document.Modified);
  // Closing turns off the document commands and leaves the file and program commands on.
  for (const char* name : {"Save1", "SaveAs1", "savebtn", "asbtn", "reload", "N34", "brplus", "ToolButton12", "N52"})
    EXPECT_FALSE(Enabled(name)) << name;
  for (const char* name : {"Open1", "openbtn", "batchitem", "Exit1", "ToolButton8"}) EXPECT_TRUE(Enabled(name)) << name;
  EXPECT_FALSE(Enabled("undoitem"));

  // Nothing to undo: no question.
  ASSERT_TRUE(Form->OpenImageFile(Dir.File("a.bmp")));
  Form->Action("N34")->trigger();
  EXPECT_EQ(Dialogs.Messages.size(), 2u);
  EXPECT_FALSE(Form->Document.HasDocument());
}

TEST_F(FilesTest, ProgramCloseAsksWithCancelAndStaysOpenUnlessSavedOrDeclined) {
  Form->show();
  OpenEdited("a.bmp");
  Dialogs.QueueMessageAnswer(mrCancel);
  // Cancel keeps the window open. The closing question offers Cancel, unlike the open and close
  // questions, which offer Yes and No.
  EXPECT_FALSE(Form->close());
  EXPECT_EQ(Dialogs.Messages.back().Buttons, mbYesNoCancel);
  Dialogs.QueueMessageAnswer(mrYes);
  Dialogs.QueueCancel();
  EXPECT_FALSE(Form->close());
  Dialogs.QueueMessageAnswer(mrYes);
  Dialogs.QueueSave(Dir.File("saved.bmp"));
  // Only a save that actually happens lets Yes close the window.
  EXPECT_TRUE(Form->close());
  EXPECT_TRUE(std::filesystem::exists(Dir.File("saved.bmp")));

  Form->show();
  Form->Document.ApplyEffect(6);
  Dialogs.QueueMessageAnswer(mrNo);
  // The exit button goes through the same question; No closes without saving.
  Form->Button("ToolButton8")->click();
  EXPECT_FALSE(Form->isVisible());
}

// ---------------------------------------------------------------------------
// Recent files.

TEST_F(FilesTest, RecentItemsShowTheNewestOnTopAndKeepEight) {
  std::vector<std::string> paths;
  for (int i = 0; i < 9; ++i) {
    // The '&' in each name checks that paths are not turned into accelerators.
    paths.push_back(MakeBmp("p" + std::to_string(i) + "&.bmp", 4, 3));
    ASSERT_TRUE(Form->OpenImageFile(paths.back()));
  }
  // Nine opens leave eight items, newest first; p0 has fallen off.
  std::vector<std::string> expected(paths.rbegin(), paths.rbegin() + 8);  // p8 .. p1
  EXPECT_EQ(RecentTexts(*Form), expected);
  // The caption shows the '&' itself rather than making it an accelerator.
  EXPECT_EQ(Form->FRecentActions[0]->iconText().toStdString(), Form->FRecentActions[0]->data().toString().toStdString());
  // The menu keeps its order around the recent items.
  const std::vector<std::string> names = MenuNames(Form->File1);
  // Open1, Save1, SaveAs1 and N38 come first, then the eight items at positions 4 to 11, so N16 is
  // at 4 + 8 = 12.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
            (std::vector<std::string>{"Open1", "Save1", "SaveAs1", "N38"}));
  EXPECT_EQ(names[12], "N16");

  // Opening a listed file again moves it to the top without a new item.
  ASSERT_TRUE(Form->OpenImageFile(paths[3]));
  expected.erase(std::find(expected.begin(), expected.end(), paths[3]));
  expected.insert(expected.begin(), paths[3]);
  EXPECT_EQ(RecentTexts(*Form), expected);
  // Moving an item reuses the existing actions; the menu neither grows nor shrinks.
  EXPECT_EQ(Form->FRecentActions.size(), 8u);
  EXPECT_EQ(MenuNames(Form->File1).size(), names.size());
}

// A name that is not UTF-8 (Shift-JIS bytes): the item shows it decoded as
// the platform decodes file names and opens the file by its bytes.
TEST_F(FilesTest, ARecentFileWhoseNameIsNotUtf8OpensByItsBytes) {
  const std::string sjis = MakeBmp("\x83\x7d\x83\x93\x83\x4b.bmp", 6, 5);
  const std::string b = MakeBmp("b.bmp", 8, 5);
  ASSERT_TRUE(Form->OpenImageFile(sjis));
  ASSERT_TRUE(Form->OpenImageFile(b));
  QAction* item = Form->FRecentActions[0];  // the older entry
  // The item shows the name as QFile::decodeName reads those bytes, while triggering it opens the
  // file by its original bytes.
  EXPECT_EQ(item->text(), QFile::decodeName(QByteArray::fromStdString(sjis)));
  item->trigger();
  EXPECT_EQ(Form->FDocPath, sjis);
  EXPECT_EQ(Form->Document.Image()->Width(), 6);
}

TEST_F(FilesTest, RecentItemOpensItsFileAndAGoneFileMovesToTheTopOnly) {
  const std::string a = MakeBmp("a.bmp", 6, 5);
  const std::string gone = MakeBmp("gone.bmp", 7, 5);
  const std::string b = MakeBmp("b.bmp", 8, 5);
  // Opening gone, a and then b makes the list b, a, gone; triggering a moves it up to a, b, gone.
  for (const std::string& p : {gone, a, b}) ASSERT_TRUE(Form->OpenImageFile(p));
  const auto unframed = Pixels(*Form->Document.Image());

  auto itemOf = [&](const std::string& p) -> QAction* {
    for (QAction* act : Form->FRecentActions)
      if (act->data().toString().toStdString() == p) return act;
    return nullptr;
  };
  itemOf(a)->trigger();
  EXPECT_EQ(Form->FDocPath, a);
  EXPECT_EQ(RecentTexts(*Form), (std::vector<std::string>{a, b, gone}));
  // Reopening b puts it back on top: b, a, gone.
  ASSERT_TRUE(Form->OpenImageFile(b));

  // A gone file: moved to the top, nothing opened, nothing said, and the
  // selection's frame taken out of the picture that stays.
  std::filesystem::remove(gone);
  Form->Document.SetSelection(Point(1, 1), Point(5, 3));
  // The missing file moves to the top without any message or open. The frame comes out of the
  // picture that stays, and the selection ends.
  itemOf(gone)->trigger();
  EXPECT_EQ(RecentTexts(*Form), (std::vector<std::string>{gone, b, a}));
  EXPECT_EQ(Form->FDocPath, b);
  EXPECT_TRUE(Dialogs.Messages.empty());
  EXPECT_FALSE(Form->Document.FHasSelection);
  EXPECT_EQ(Pixels(*Form->Document.Image()), unframed);

  // With something to undo it asks first; No goes on.
  Form->Document.ApplyEffect(6);
  Dialogs.QueueMessageAnswer(mrNo);
  itemOf(a)->trigger();
  EXPECT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Form->FDocPath, a);
}

// ---------------------------------------------------------------------------
// Command groups and forwarding buttons.

TEST_F(FilesTest, DocumentCommandsAreOffWithoutADocumentAndOnWithOne) {
  auto groupState = [&](bool expected) {
    // A name can be an action, a button or both, and each one found is checked.
    for (const char* name : TForm1::ImageCommandNames()) {
      if (QAction* a = Form->Action(name)) {
        EXPECT_EQ(a->isEnabled(), expected) << name;
      }
      if (QToolButton* b = Form->Button(name)) {
        EXPECT_EQ(b->isEnabled(), expected) << name;
      }
    }
  };
  groupState(false);
  EXPECT_TRUE(Enabled("Open1"));
  ASSERT_TRUE(Form->OpenImageFile(MakeBmp("a.bmp")));
  groupState(true);
  // Disabling turns the whole group off even with a document open.
  Form->DisableImageCommands();
  groupState(false);
}

TEST_F(FilesTest, ToolButtonsRunTheirMenuItems) {
  const std::pair<const char*, const char*> links[] = {
      {"openbtn", "Open1"},  {"savebtn", "Save1"},         {"asbtn", "SaveAs1"},      {"reloadbtn", "reload"},
      {"undobtn", "undoitem"}, {"ToolButton41", "batchitem"}, {"ToolButton8", "Exit1"},
  };
  for (const auto& [button, item] : links) {
    ASSERT_NE(Form->Button(button), nullptr) << button;
    // Each button runs its menu item by sharing its action, so enabling and triggering stay in
    // step.
    EXPECT_EQ(Form->Button(button)->defaultAction(), Form->Action(item)) << button;
  }
  EXPECT_EQ(Form->Button("openbtn")->toolTip().toStdString(), "画像を開く");
  EXPECT_EQ(Form->Button("ToolButton8")->toolTip().toStdString(), "終了");
  // Ctrl+S is bound to SaveAs1.
  EXPECT_EQ(Form->Action("SaveAs1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
  EXPECT_EQ(Form->Action("Open1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  EXPECT_EQ(Form->Action("batchitem")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_B));
  // The JPEG quality runs from 20 to 100 and starts at 85.
  EXPECT_EQ(Form->SpinEdit1->minimum(), 20);
  EXPECT_EQ(Form->SpinEdit1->maximum(), 100);
  EXPECT_EQ(Form->SpinEdit1->value(), 85);

  Dialogs.QueueCancel();
  Form->Button("openbtn")->click();
  EXPECT_EQ(Dialogs.Log, std::vector<std::string>{"open"});

  // The batch command shows the batch window once there is one.
  Form->Button("ToolButton41")->click();
  {
    TForm2 batch(nullptr, &Dialogs);
    Form->Button("ToolButton41")->click();
    EXPECT_TRUE(batch.isVisible());
  }
  Form->Button("ToolButton41")->click();
}

}  // namespace
