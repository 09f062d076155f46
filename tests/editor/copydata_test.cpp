// The copy-data socket: pictures sent by another program's side of the
// socket (the small sender below), answers, refusals, a socket left behind
// by an editor that ended, and a second editor on the same name.
#include "editor/copydata.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QTest>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "editor/main.h"
#include "editor/transfer.h"
#include "platform/streams.h"
#include "tests/editor/editor_fixtures.h"

namespace {

// Sends one message and waits for the answer, letting this thread's event
// loop run meanwhile (the editor answers on it); -1 when no answer comes.
int32_t SendCopyData(const std::string& Name, const std::vector<uint8_t>& Message, int TimeoutMs = 10000) {
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(Name));
  if (!socket.waitForConnected(TimeoutMs)) return -1;
  socket.write(reinterpret_cast<const char*>(Message.data()), static_cast<qint64>(Message.size()));
  QByteArray answer;
  QElapsedTimer clock;
  clock.start();
  while (answer.size() < 4 && clock.elapsed() < TimeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    answer += socket.readAll();
    if (socket.state() == QLocalSocket::UnconnectedState && socket.bytesAvailable() == 0 && answer.size() < 4) break;
  }
  if (answer.size() < 4) return -1;
  int32_t result = 0;
  std::memcpy(&result, answer.constData(), 4);
  return result;
}

std::vector<uint8_t> Message(const std::vector<uint8_t>& Bytes) {
  return FrameCopyData(7, Bytes.data(), static_cast<uint32_t>(Bytes.size()));
}

std::vector<uint8_t> BmpFile(int32_t W, int32_t H) {
  TMemoryStream s;
  editor_fixtures::Gradient(W, H)->SaveToStream(s);
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

class CopyDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    editor_fixtures::EnsureApplication();
    Form = std::make_unique<TForm1>(nullptr, &Dialogs);
    Name = Dir.File("copydata");
  }
  editor_fixtures::TScratchDir Dir;
  TScriptedDialogs Dialogs;
  std::unique_ptr<TForm1> Form;
  std::string Name;
};

TEST_F(CopyDataTest, APictureSentOnTheSocketBecomesTheDocument) {
  ASSERT_TRUE(Form->StartCopyDataServer(Name));
  // Only this user may connect.
  struct stat st {};
  ASSERT_EQ(::stat(Name.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);

  EXPECT_EQ(SendCopyData(Name, Message(BmpFile(300, 200))), 1);
  ASSERT_NE(Form->Document.Image(), nullptr);
  EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*editor_fixtures::Gradient(300, 200)));
  EXPECT_EQ(Form->windowTitle().toStdString(), "るもら丸  転送データ");

  // Bytes that are no picture: refused, reported, the document kept.
  EXPECT_EQ(SendCopyData(Name, Message({'B', 'M', 1, 2, 3})), 0);
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Form->Document.Image()->Width(), 300);
}

TEST_F(CopyDataTest, AnAnnouncedSizeOverTheLimitIsAnsweredAtOnce) {
  ASSERT_TRUE(Form->StartCopyDataServer(Name));
  std::vector<uint8_t> header = FrameCopyData(0, nullptr, 0);
  const uint32_t tooMuch = kMaxCopyDataBytes + 1;
  std::memcpy(header.data() + 4, &tooMuch, 4);
  EXPECT_EQ(SendCopyData(Name, header), 0);
  EXPECT_EQ(Form->Document.Image(), nullptr);
  EXPECT_TRUE(Dialogs.Messages.empty());
}

TEST_F(CopyDataTest, ASocketLeftBehindIsTakenOverAndALiveOneIsLeftAlone) {
  // What an editor that ended without closing leaves: a socket file that no
  // one listens on.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, Name.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
  ASSERT_TRUE(Form->StartCopyDataServer(Name));

  // A second editor does not take the name from a running one.
  TForm1 second(nullptr, &Dialogs);
  EXPECT_FALSE(second.StartCopyDataServer(Name));
  EXPECT_EQ(SendCopyData(Name, Message(BmpFile(20, 10))), 1);
  EXPECT_NE(Form->Document.Image(), nullptr);
  EXPECT_EQ(second.Document.Image(), nullptr);
}

TEST(CopyDataName, TheSocketIsPerUser) {
  const std::string name = CopyDataServerName();
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty())
    EXPECT_EQ(name.rfind(runtime.toStdString() + "/", 0), 0u) << name;
  else
    EXPECT_NE(name.find("-" + std::to_string(::getuid())), std::string::npos) << name;
}

}  // namespace
