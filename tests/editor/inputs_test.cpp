// The main window's drops, transferred pictures and printing, in an
// offscreen window: real drop events of file URLs, transfers handed to the
// handler, jobs on the recording printer, and every one of them refused
// while an effect works.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/Unit2.h"
#include "editor/Unit5.h"
#include "editor/main.h"
#include "editor/picturefile.h"
#include "platform/clipboard.h"
#include "platform/printer.h"
#include "platform/streams.h"
#include "tests/common/file_url.h"
#include "tests/common/fifo_guard.h"
#include "tests/editor/editor_fixtures.h"

namespace {

using editor_fixtures::Gradient;

// Builds an 8-bit bitmap in memory and returns the bytes of its saved file, header included, for
// use as transfer data. Each pixel index is 3x + 7y cast to a byte; at 33 x 21 the largest is 3·32
// + 7·20 = 236, so nothing wraps past 255.
std::vector<uint8_t> Bmp8File(int32_t W, int32_t H) {
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(W, H);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) b.ScanLine(y)[x] = static_cast<uint8_t>(3 * x + 7 * y);
  // Saving to a memory stream and copying Memory() through Size() yields the whole file as it
  // would be written to disk.
  TMemoryStream s;
  b.SaveToStream(s);
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

// Each test gets a scratch directory, scripted dialogs, an in-memory clipboard, a recording
// printer and a main window that is shown and exposed before the test body runs.
class InputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    editor_fixtures::EnsureApplication();
    // A fresh in-memory backend per test keeps copies and pastes from carrying over between tests.
    Clipboard().SetBackend(std::make_shared<TMemoryClipboardBackend>());
    // Jobs land in Paper, whose IsAvailable and RefuseBeginDoc flags let tests make printing fail.
    Printer().SetBackend(Paper);
    Form = std::make_unique<TForm1>(nullptr, &Dialogs);
    Form->resize(640, 460);
    Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  }
  // The window is destroyed first, so any question it asks while closing still counts against the
  // unanswered list; front() is only streamed when that list is not empty.
  void TearDown() override {
    Form.reset();
    EXPECT_TRUE(Dialogs.Unanswered.empty()) << Dialogs.Unanswered.front();
  }

  // Tests later compare the document with Gradient(W, H) to prove this file was the one loaded.
  std::string MakeBmp(const std::string& Name, int32_t W = 20, int32_t H = 14) {
    const std::string path = Dir.File(Name);
    Gradient(W, H)->SaveToFile(path);
    return path;
  }
  // Drops the files on the picture view as a file manager does: the drag
  // enters the view, then the URLs are dropped there.
  bool Drop(const std::vector<std::string>& Paths) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const std::string& p : Paths) urls.push_back(FileUrlOf(p));
    mime.setUrls(urls);
    // Drops go to the scroll area's viewport, where the picture is shown.
    QWidget* view = Form->ScrollBox1->viewport();
    const QPointF at(30, 30);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &enter);
    // A refused enter means no drop is sent, as a drag source would behave.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &drop);
    // The window takes the files once the drop is over.
    QCoreApplication::processEvents();
    // Tells only whether the drop was accepted, not whether anything opened: the empty a.PNG drop
    // returns true yet leaves no picture.
    return drop.isAccepted();
  }
  std::string Caption() { return Form->windowTitle().toStdString(); }
  std::string Status() { return Form->StatusPanel[1]->text().toStdString(); }

  editor_fixtures::TScratchDir Dir;
  TScriptedDialogs Dialogs;
  std::shared_ptr<TRecordingPrinterBackend> Paper = std::make_shared<TRecordingPrinterBackend>();
  std::unique_ptr<TForm1> Form;
  // The batch window that several dropped files go to.
  TForm2 Batch{nullptr, &Dialogs};
};

// ---------------------------------------------------------------------------
// Drops.

TEST_F(InputsTest, OneDroppedPictureOpensAndOtherNamesDoNothing) {
  // An empty file that only carries a picture name.
  const std::string png = Dir.Touch("a.PNG");
  EXPECT_TRUE(Drop({png}));
  EXPECT_EQ(Form->Document.Image(), nullptr);

  // The space and the upper-case .JPEG extension go through the file URL and the extension check.
  const std::string jpeg = Dir.File("my pic.JPEG");
  // JPEG is lossy, so the test checks the width rather than the pixels.
  WritePictureFile(*Gradient(30, 20), jpeg, 90);
  ASSERT_TRUE(Drop({jpeg}));
  ASSERT_NE(Form->Document.Image(), nullptr);
  EXPECT_EQ(Form->Document.Image()->Width(), 30);
  EXPECT_EQ(Form->FDocPath, jpeg);
  // The caption is the program title, two spaces and the full path.
  EXPECT_EQ(Caption(), "るもら丸  " + jpeg);
  EXPECT_FALSE(Batch.isVisible());
}

TEST_F(InputsTest, ADroppedPictureReplacesTheSelectionAndAsksAboutEdits) {
  ASSERT_TRUE(Form->OpenImageFile(MakeBmp("first.bmp", 40, 30)));
  // Effect 6 marks the document as edited, so the drop asks whether to save first.
  Form->Document.ApplyEffect(6);
  Form->Document.SetSelection(Point(2, 2), Point(20, 10));
  const std::string next = MakeBmp("next.bmp", 25, 15);
  // Queued before the drop because the question is asked inside it; mrNo discards the edits.
  Dialogs.QueueMessageAnswer(mrNo);
  ASSERT_TRUE(Drop({next}));
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "編集中のファイルを保存しますか？");
  EXPECT_FALSE(Form->Document.FHasSelection);
  EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*Gradient(25, 15)));
}

TEST_F(InputsTest, ADroppedFileThatCannotBeReadIsReportedAndChangesNothing) {
  ASSERT_TRUE(Form->OpenImageFile(MakeBmp("first.bmp", 40, 30)));
  // An empty file named .jpg cannot be decoded, giving the one error message while the open
  // document and its path stay.
  const std::string broken = Dir.Touch("broken.jpg");
  Drop({broken});
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Type, mtError);
  EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*Gradient(40, 30)));
  EXPECT_EQ(Form->FDocPath, Dir.File("first.bmp"));
}

// A named pipe named as a picture, dropped alone, chosen in the open dialog
// or dropped with pictures for the batch list: refused at once as no
// picture file (its guard frees a reader that would wait on it for ever),
// the document untouched.
TEST_F(InputsTest, APipeNamedAsAPictureIsRefusedAtOnceWhereverItComesFrom) {
  ASSERT_TRUE(Form->OpenImageFile(MakeBmp("doc.bmp", 40, 30)));
  const TFifoGuard pipe(Dir.File("pipe.jpg"));
  ASSERT_TRUE(pipe.Made());
  // The expected text is the fixed refusal line followed by the path and the reason.
  const std::string refusal = "画像ファイルを開けません。\n" + pipe.Path() + ": not a picture file (not a regular file)";
  const struct {
    const char* Name;
    std::function<void()> Give;
  } routes[] = {
      {"drop", [&] { Drop({pipe.Path()}); }},
      {"open dialog", [&] {
         Form->OpenPictureDialog.FileName = pipe.Path();
         // Acts as if the user had picked the pipe in the open dialog.
         Form->OpenPicture1Accept();
       }},
  };
  for (const auto& r : routes) {
    Dialogs.Messages.clear();
    r.Give();
    ASSERT_EQ(Dialogs.Messages.size(), 1u) << r.Name;
    EXPECT_EQ(Dialogs.Messages[0].Text, refusal) << r.Name;
    EXPECT_EQ(Form->FDocPath, Dir.File("doc.bmp")) << r.Name;
    EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*Gradient(40, 30))) << r.Name;
  }
  const std::string one = MakeBmp("1.bmp");
  // Two paths go to the batch list; the pipe is dropped from it, leaving only the bitmap.
  ASSERT_TRUE(Drop({pipe.Path(), one}));
  EXPECT_EQ(Batch.Files(), std::vector<std::string>{one});
  // Released would be true only if the guard had to free a reader blocked on the pipe.
  EXPECT_FALSE(pipe.Released()) << "a reader waited on the pipe";
}

TEST_F(InputsTest, ATextFileAndTwoBitmapsGoToTheBatchList) {
  ASSERT_TRUE(Form->OpenImageFile(MakeBmp("doc.bmp", 40, 30)));
  const std::string text = Dir.Touch("notes.txt");
  const std::string one = MakeBmp("1.bmp");
  // An upper-case .BMP extension is accepted for the batch list.
  const std::string two = MakeBmp("2.BMP");
  ASSERT_TRUE(Drop({text, one, two}));
  EXPECT_EQ(Batch.Files(), (std::vector<std::string>{one, two}));
  EXPECT_TRUE(Batch.isVisible());
  // The document is untouched.
  EXPECT_EQ(Form->FDocPath, Dir.File("doc.bmp"));
  EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*Gradient(40, 30)));
  // Nothing that exists and is a picture: the batch window stays shut.
  Batch.hide();
  // A path that does not exist is filtered out like the text file, leaving nothing to list.
  ASSERT_TRUE(Drop({text, Dir.File("gone.bmp")}));
  EXPECT_FALSE(Batch.isVisible());
}

// Names as old archives unpack them: Shift-JIS bytes, no valid UTF-8. The
// drop carries the bytes escaped, and they reach the file system unchanged.
TEST_F(InputsTest, DroppedNamesThatAreNotUtf8OpenAndGoToTheBatchListByTheirBytes) {
  // The raw bytes are used as path components; FileUrlOf has to escape them for the URL to carry
  // them.
  std::filesystem::create_directory(Dir.File("\x83\x7d\x83\x93\x83\x4b"));
  const std::string one = MakeBmp("\x83\x7d\x83\x93\x83\x4b/\x82\xa0.bmp", 30, 20);
  const std::string two = MakeBmp("\x83\x7d\x83\x93\x83\x4b/\x82\xa2.bmp", 10, 20);
  ASSERT_TRUE(Drop({one}));
  // The document path is compared byte for byte with the name as written.
  EXPECT_EQ(Form->FDocPath, one);
  EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*Gradient(30, 20)));
  ASSERT_TRUE(Drop({one, two}));
  EXPECT_EQ(Batch.Files(), (std::vector<std::string>{one, two}));
}

// Sent to the window itself: a remote URL and plain text are both refused at the enter.
TEST_F(InputsTest, DragsWithoutLocalFilesAreNotTaken) {
  QMimeData mime;
  mime.setUrls({QUrl("http://example.com/a.jpg")});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Form.get(), &enter);
  EXPECT_FALSE(enter.isAccepted());
  QMimeData text;
  text.setText("/tmp/a.jpg");
  QDragEnterEvent enterText(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Form.get(), &enterText);
  EXPECT_FALSE(enterText.isAccepted());
}

// ---------------------------------------------------------------------------
// Transferred pictures.

TEST_F(InputsTest, An8BitTransferBecomesA24BitDocumentWithoutAFile) {
  ASSERT_TRUE(Form->OpenImageFile(MakeBmp("doc.bmp", 40, 30)));
  // The edit and the selection show that a transfer replaces the document without asking.
  Form->Document.ApplyEffect(6);
  Form->Document.SetSelection(Point(1, 1), Point(9, 9));
  const std::vector<uint8_t> file = Bmp8File(33, 21);
  // HandleCopyData answers 1 when the picture was taken and 0 when it was not.
  EXPECT_EQ(Form->HandleCopyData(file.data(), file.size()), 1);
  const TBitmap& image = *Form->Document.Image();
  EXPECT_EQ(image.PixelFormat(), pf24bit);
  EXPECT_EQ(image.Width(), 33);
  EXPECT_EQ(image.Height(), 21);
  // Pixel 32 of row 20 had index 3·32 + 7·20 = 236, which the test expects as that pixel's green
  // byte after conversion.
  EXPECT_EQ(image.ScanLine(20)[3 * 32 + 1], 3 * 32 + 7 * 20);
  EXPECT_EQ(Caption(), "るもら丸  転送データ");
  EXPECT_EQ(Status(), "　転送データ　33 X 21");
  EXPECT_TRUE(Form->FDocPath.empty());
  EXPECT_FALSE(Form->Document.FHasSelection);
  // -1 is an empty undo stack; one snapshot makes it 0.
  EXPECT_EQ(Form->Document.FUndoTop, -1);
  EXPECT_FALSE(Form->Document.Modified);
  EXPECT_TRUE(Form->Action("brplus")->isEnabled());
  // No question was asked; Save asks for a file name.
  EXPECT_TRUE(Dialogs.Messages.empty());
  // The cancel answers the file-name dialog that Save opens for a document without a path.
  Dialogs.QueueCancel();
  Form->Save1Click();
  EXPECT_EQ(Dialogs.SaveRuns.size(), 1u);
}

TEST_F(InputsTest, ATransferThatIsNoPictureIsReportedAndChangesNothing) {
  ASSERT_TRUE(Form->OpenImageFile(MakeBmp("doc.bmp", 40, 30)));
  const std::string caption = Caption();
  const std::string status = Status();
  std::vector<uint8_t> file = Bmp8File(33, 21);
  // Cutting ten bytes leaves the header promising more pixel data than follows, the fault named in
  // the expected message.
  file.resize(file.size() - 10);
  EXPECT_EQ(Form->HandleCopyData(file.data(), file.size()), 0);
  // Shown from the event loop, once the sender has its answer.
  EXPECT_TRUE(Dialogs.Messages.empty());
  QCoreApplication::processEvents();
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "転送データを読み込めません。\nLoadDIBFromStream: Invalid Pixel Data Size");
  EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*Gradient(40, 30)));
  EXPECT_EQ(Caption(), caption);
  EXPECT_EQ(Status(), status);
  EXPECT_EQ(Form->FDocPath, Dir.File("doc.bmp"));
}

TEST_F(InputsTest, ATransferDropsAFloatingPaste) {
  ASSERT_TRUE(Form->OpenImageFile(MakeBmp("doc.bmp", 40, 30)));
  // An 8 x 8 picture on the clipboard starts a floating paste waiting to be placed.
  Clipboard().Assign(Gradient(8, 8).get());
  Form->Paste1Click();
  ASSERT_TRUE(Form->Floating.PastePending);
  const std::vector<uint8_t> file = Bmp8File(33, 21);
  ASSERT_EQ(Form->HandleCopyData(file.data(), file.size()), 1);
  EXPECT_FALSE(Form->Floating.PastePending);
  EXPECT_FALSE(Form->Form5->isVisible());
  const auto transferred = Pixels(*Form->Document.Image());
  // The click that would have placed the paste now changes nothing.
  Form->Image1MouseDown(pmbLeft, 3, 3);
  Form->Image1MouseUp(pmbLeft, 3, 3);
  EXPECT_EQ(Pixels(*Form->Document.Image()), transferred);
  // The transfer left no undo step to take back.
  EXPECT_FALSE(Form->undoitem->isEnabled());
}

// ---------------------------------------------------------------------------
// Printing.

TEST_F(InputsTest, PrintingFitsThePictureOnThePageAndDropsTheSelection) {
  // Printing without a picture starts no job.
  Form->Print1Click();  // no picture: no job
  EXPECT_TRUE(Paper->Jobs.empty());
  // 1000 x 500 scaled to the 4800-wide page is 4800 x 2400; (6800 − 2400) / 2 = 2200 puts it at
  // 2200 to 4600.
  ASSERT_TRUE(Form->OpenImageFile(MakeBmp("wide.bmp", 1000, 500)));
  Form->Document.SetSelection(Point(10, 10), Point(200, 100));
  Form->Action("Print1")->trigger();
  ASSERT_EQ(Paper->Jobs.size(), 1u);
  const TRecordingPrinterBackend::TJob& job = Paper->Jobs[0];
  EXPECT_EQ(job.Title, "るもら丸印刷");
  EXPECT_EQ(job.Copies, 1);
  EXPECT_TRUE(job.Ended);
  ASSERT_EQ(job.Draws.size(), 1u);
  // Full page width, centred vertically on the 4800 x 6800 page.
  EXPECT_EQ(job.Draws[0].Rect, Rect(0, 2200, 4800, 4600));
  // Printed without the frame, and the selection is gone.
  EXPECT_EQ(Pixels(*job.Draws[0].Copy), Pixels(*Gradient(1000, 500)));
  EXPECT_FALSE(Form->Document.FHasSelection);
  EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*Gradient(1000, 500)));
  // No print dialog was run; the job went straight to the printer.
  EXPECT_TRUE(Dialogs.Log.empty());  // no print dialog
}

TEST_F(InputsTest, WithoutAPrinterPrintingIsReportedAndTheEditorGoesOn) {
  ASSERT_TRUE(Form->OpenImageFile(MakeBmp("doc.bmp", 40, 30)));
  // rfind with position 0 checks that the message starts with the refusal line.
  Paper->IsAvailable = false;
  Form->Print1Click();
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Type, mtError);
  EXPECT_EQ(Dialogs.Messages[0].Text.rfind("印刷できません。\n", 0), 0u);
  EXPECT_FALSE(Printer().Printing());
  Paper->IsAvailable = true;
  // The second refusal comes when the printer will not begin the document, again as a message.
  Paper->RefuseBeginDoc = true;
  Form->Print1Click();
  EXPECT_EQ(Dialogs.Messages.size(), 2u);
  Form->Print1Click();
  EXPECT_EQ(Paper->Jobs.size(), 1u);
}

TEST_F(InputsTest, ThePrinterSetUpIsTheDialogAlone) {
  Dialogs.QueuePrinterSetup(true);
  Form->Action("PrintSetup1")->trigger();
  EXPECT_EQ(Dialogs.Log, std::vector<std::string>{"printer setup"});
  // With no picture open, the setup command stays enabled while Print is not.
  EXPECT_TRUE(Form->Action("PrintSetup1")->isEnabled());
  EXPECT_FALSE(Form->Action("Print1")->isEnabled());
}

// ---------------------------------------------------------------------------
// While an effect works.

TEST_F(InputsTest, CommandsFiredFromAProgressReportAreRefused) {
  ASSERT_TRUE(Form->OpenImageFile(MakeBmp("doc.bmp", 40, 30)));
  // The selection must survive, proving the refused commands did not clear it.
  Form->Document.SetSelection(Point(2, 2), Point(12, 12));
  const std::string other = MakeBmp("other.bmp", 25, 25);
  const std::vector<uint8_t> transfer = Bmp8File(9, 9);
  // Copy or cut would replace these 6 x 6 clipboard pixels if either had run.
  Clipboard().Assign(Gradient(6, 6).get());

  // Each command is queued; the effect's progress reports let the window
  // handle them while the effect works.
  std::vector<std::pair<const char*, std::function<void()>>> commands = {
      {"drop", [&] { Drop({other}); }},
      {"drop to the batch", [&] { Form->HandleDropFiles({other, other}); }},
      {"transfer", [&] { EXPECT_EQ(Form->HandleCopyData(transfer.data(), transfer.size()), 0); }},
      {"paste", [&] { Form->Paste1Click(); }},
      {"copy", [&] { Form->Copy1Click(); }},
      {"cut", [&] { Form->Cut1Click(); }},
      {"print", [&] { Form->Print1Click(); }},
  };
  int ran = 0;
  // Queued on the application so each runs only when the effect's progress report handles events;
  // the lambdas hold the vector's elements by reference, and the vector outlives the loop.
  for (auto& [name, command] : commands)
    QMetaObject::invokeMethod(
        qApp, [&ran, &command] { command(); ++ran; }, Qt::QueuedConnection);
  bool reported = false;
  // The effect list is replaced by one kind 6 whose body reports progress once.
  Form->Document.EffectKinds = {{6, [&](TEffectArgs& A) {
                                   A.Progress(0, 100, 9);
                                   reported = true;
                                 }}};
  Form->Document.ApplyEffect(6);
  ASSERT_TRUE(reported);
  // All seven commands ran during the effect, so the checks below test refusals rather than
  // commands that never fired.
  EXPECT_EQ(ran, static_cast<int>(commands.size()));

  EXPECT_EQ(Form->FDocPath, Dir.File("doc.bmp"));
  EXPECT_EQ(Form->Document.Image()->Width(), 40);
  EXPECT_TRUE(Form->Document.FHasSelection);
  EXPECT_FALSE(Form->Floating.PastePending);
  EXPECT_EQ(Form->Document.FUndoTop, 0);  // the effect's own snapshot alone
  EXPECT_TRUE(Batch.Files().empty());
  EXPECT_TRUE(Paper->Jobs.empty());
  // The clipboard read back as 24-bit still holds the 6 x 6 gradient, so copy and cut did nothing.
  EXPECT_EQ(Pixels(*[] {
              auto b = std::make_unique<TBitmap>();
              b->Assign(&Clipboard());
              b->SetPixelFormat(pf24bit);
              return b;
            }()),
            Pixels(*Gradient(6, 6)));
  // The commands were refused without showing any message.
  EXPECT_TRUE(Dialogs.Messages.empty());
}

}  // namespace
