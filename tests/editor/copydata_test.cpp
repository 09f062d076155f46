// The copy-data socket, driven by another program's side (the sender of
// tests/common): pictures and answers, bad messages while the error box is
// up, the bytes that unfinished connections may hold, lack of memory, peers
// of another user, a socket left behind, and the socket's private folder.
#include "editor/copydata.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStatusBar>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "editor/main.h"
#include "editor/transfer.h"
#include "platform/streams.h"
#include "tests/common/copydata_sender.h"
#include "tests/common/memory_limit.h"
#include "tests/editor/editor_fixtures.h"

namespace {

using copydata_sender::TSent;
using Bytes = std::vector<uint8_t>;

// One turn of this thread's event loop (the editor answers on it), then a
// short rest.
void Pump() {
  QCoreApplication::processEvents();
  usleep(500);
}

// Lets the event loop run until Done or TimeoutMs; whether Done came.
bool RunUntil(const std::function<bool()>& Done, int TimeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!Done()) {
    if (clock.elapsed() > TimeoutMs) return false;
    Pump();
  }
  return true;
}
void RunEvents(int Ms) { RunUntil([] { return false; }, Ms); }

TSent Send(const std::string& Name, const Bytes& Message, int TimeoutMs = 10000) {
  return copydata_sender::Send(Name, Message, TimeoutMs, Pump);
}

Bytes Message(const Bytes& Data) { return FrameCopyData(7, Data.data(), static_cast<uint32_t>(Data.size())); }

Bytes BmpFile(int32_t W, int32_t H) {
  TMemoryStream s;
  editor_fixtures::Gradient(W, H)->SaveToStream(s);
  return Bytes(s.Memory(), s.Memory() + s.Size());
}

// A connection that announces Count bytes and sends the first Sent of them
// ("BM" and filler), letting the event loop take it; -1 when it cannot
// connect.
int Announce(const std::string& Name, uint32_t Count, size_t Sent) {
  copydata_sender::TOutcome outcome;
  const int fd = copydata_sender::Connect(Name, outcome);
  if (fd < 0) return -1;
  Bytes bytes = FrameCopyData(0, nullptr, 0);
  std::memcpy(bytes.data() + 4, &Count, 4);
  bytes.push_back('B');
  bytes.push_back('M');
  bytes.resize(8 + std::max<size_t>(Sent, 2), 0x55);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0)
      done += static_cast<size_t>(n);
    else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      break;  // answered and closed already
    Pump();
  }
  return fd;
}

// What has come back on a connection: its answer, kWaiting, or kClosed.
constexpr int32_t kWaiting = -1;
constexpr int32_t kClosed = -2;
int32_t AnswerOn(int Fd) {
  uint8_t answer[4];
  const ssize_t n = ::recv(Fd, answer, 4, MSG_DONTWAIT | MSG_PEEK);
  if (n == 4) return static_cast<int32_t>(answer[0] | (answer[1] << 8) | (answer[2] << 16) | (answer[3] << 24));
  if (n == 0) return kClosed;
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? kWaiting : kClosed;
}

// Message boxes that stay up while WhileUp runs, as when nobody has pressed
// Return yet; the event loop runs meanwhile, as in a modal box.
class TBoxDialogs : public TScriptedDialogs {
 public:
  TModalResult MessageDlg(const std::string& Text, TMsgDlgType Type, TMsgDlgButtons Buttons) override {
    MostUp = std::max(MostUp, ++Up);
    const TModalResult answer = TScriptedDialogs::MessageDlg(Text, Type, Buttons);
    if (WhileUp) {
      const std::function<void()> work = std::move(WhileUp);
      WhileUp = nullptr;
      work();
    }
    RunEvents(20);
    --Up;
    return answer;
  }
  std::function<void()> WhileUp;
  int Up = 0;
  int MostUp = 0;
};

class CopyDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    editor_fixtures::EnsureApplication();
    Form = std::make_unique<TForm1>(nullptr, &Dialogs);
    Name = Dir.File("copydata");
  }
  editor_fixtures::TScratchDir Dir;
  TBoxDialogs Dialogs;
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

  const TSent sent = Send(Name, Message(BmpFile(300, 200)));
  EXPECT_EQ(sent.Outcome, copydata_sender::soAnswered);
  EXPECT_EQ(sent.Answer, 1);
  ASSERT_NE(Form->Document.Image(), nullptr);
  EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*editor_fixtures::Gradient(300, 200)));
  EXPECT_EQ(Form->windowTitle().toStdString(), "るもら丸  転送データ");

  // Bytes that are no picture: refused, reported, the document kept.
  EXPECT_EQ(Send(Name, Message({'B', 'M', 1, 2, 3})).Answer, 0);
  RunEvents(50);
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.Messages[0].Text, "転送データを読み込めません。\nHandleCopyData: Too Short Data");
  EXPECT_EQ(Form->Document.Image()->Width(), 300);
}

TEST_F(CopyDataTest, ABurstOfBadMessagesIsAnsweredAtOnceWhileTheErrorBoxIsUp) {
  const std::string doc = Dir.File("doc.bmp");
  editor_fixtures::Gradient(40, 30)->SaveToFile(doc);
  ASSERT_TRUE(Form->OpenImageFile(doc));
  const std::string caption = Form->windowTitle().toStdString();
  ASSERT_TRUE(Form->StartCopyDataServer(Name));

  // Every bad message is answered 0 within a second (its sender gives up
  // then), whether a box is up or not.
  const auto refusedAtOnce = [&](const Bytes& Bad, const char* What) {
    const TSent sent = Send(Name, Bad, 1000);
    EXPECT_EQ(sent.Outcome, copydata_sender::soAnswered) << What;
    EXPECT_EQ(sent.Answer, 0) << What;
  };
  Bytes garbage(1000);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>((i * 7919) >> 3);
  garbage[0] = 'B';
  garbage[1] = 'M';
  Dialogs.WhileUp = [&] {
    for (int i = 0; i < 20; ++i) refusedAtOnce(Message({}), "empty");
    for (int i = 0; i < 20; ++i) refusedAtOnce(BmpFile(4, 2), "unframed");
    refusedAtOnce({'a', 'b', 'c'}, "three bytes");
    refusedAtOnce(Message({'X', 'Y', 'Z'}), "no BM");
  };
  refusedAtOnce(Message(garbage), "garbage");
  // The box comes from the event loop once the sender has its answer.
  EXPECT_TRUE(Dialogs.Messages.empty());
  ASSERT_TRUE(RunUntil([&] { return !Dialogs.Messages.empty() && Dialogs.Up == 0; }, 5000));
  RunEvents(100);

  // One box; the errors that came while it was up went to the status bar.
  ASSERT_EQ(Dialogs.Messages.size(), 1u);
  EXPECT_EQ(Dialogs.MostUp, 1);
  EXPECT_EQ(Dialogs.Messages[0].Text.rfind("転送データを読み込めません。\n", 0), 0u);
  EXPECT_EQ(Form->StatusBar1->currentMessage().toStdString(), "転送データを読み込めません。　HandleCopyData: Too Short Data");
  // The document is kept, and the socket still takes a picture.
  EXPECT_EQ(Form->windowTitle().toStdString(), caption);
  EXPECT_EQ(Pixels(*Form->Document.Image()), Pixels(*editor_fixtures::Gradient(40, 30)));
  EXPECT_EQ(Send(Name, Message(BmpFile(30, 20))).Answer, 1);
  EXPECT_EQ(Form->Document.Image()->Width(), 30);
  // A later error has a box of its own again.
  EXPECT_EQ(Send(Name, Message({})).Answer, 0);
  RunEvents(100);
  EXPECT_EQ(Dialogs.Messages.size(), 2u);
}

TEST_F(CopyDataTest, AnAnnouncedSizeOverTheLimitIsAnsweredAtOnce) {
  ASSERT_TRUE(Form->StartCopyDataServer(Name));
  Bytes header = FrameCopyData(0, nullptr, 0);
  const uint32_t tooMuch = kMaxCopyDataBytes + 1;
  std::memcpy(header.data() + 4, &tooMuch, 4);
  EXPECT_EQ(Send(Name, header).Answer, 0);
  EXPECT_EQ(Form->Document.Image(), nullptr);
  RunEvents(50);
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
  EXPECT_EQ(Send(Name, Message(BmpFile(20, 10))).Answer, 1);
  EXPECT_NE(Form->Document.Image(), nullptr);
  EXPECT_EQ(second.Document.Image(), nullptr);
}

// ---------------------------------------------------------------------------
// What unfinished connections hold.

TEST(CopyDataServer, UnfinishedConnectionsHoldNoMoreThanTheBound) {
  editor_fixtures::EnsureApplication();
  TScratchDir dir;
  const std::string name = dir.File("s");
  const size_t bound = size_t{1} << 20;
  int handled = 0;
  TCopyDataServer server(
      [&](uint32_t, const Bytes&) {
        ++handled;
        return 1;
      },
      nullptr, bound);
  ASSERT_TRUE(server.Listen(name));

  // Forty connections announce 1 GiB each and send 100 KiB of it.
  std::vector<int> fds;
  for (int i = 0; i < 40; ++i) {
    fds.push_back(Announce(name, kMaxCopyDataBytes, 100 << 10));
    ASSERT_GE(fds.back(), 0);
  }
  // Each is either read in full and waiting, or answered.
  const auto refusedCount = [&] {
    return static_cast<size_t>(std::count_if(fds.begin(), fds.end(), [](int fd) { return AnswerOn(fd) == 0; }));
  };
  ASSERT_TRUE(RunUntil([&] { return server.Connections() + refusedCount() == fds.size(); }, 5000));
  RunEvents(100);
  size_t waiting = 0;
  size_t refused = 0;
  for (int fd : fds) {
    const int32_t answer = AnswerOn(fd);
    if (answer == kWaiting) ++waiting;
    if (answer == 0) ++refused;
  }
  // Those within the bound wait for the rest of their bytes; those beyond
  // it were answered 0.
  EXPECT_EQ(waiting + refused, fds.size());
  EXPECT_GE(waiting, 1u);
  EXPECT_GE(refused, 1u);
  EXPECT_EQ(server.Connections(), waiting);
  EXPECT_LE(server.HeldBytes(), bound);
  EXPECT_GE(server.HeldBytes(), waiting * (100 << 10));

  // Connections that go free what they held; then a whole message within
  // the bound is taken.
  for (int fd : fds) ::close(fd);
  ASSERT_TRUE(RunUntil([&] { return server.Connections() == 0; }, 5000));
  EXPECT_EQ(server.HeldBytes(), 0u);
  Bytes whole(700 << 10, 'M');
  whole[0] = 'B';
  EXPECT_EQ(Send(name, Message(whole)).Answer, 1);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(server.HeldBytes(), 0u);
}

TEST(CopyDataServer, ThreeHundredAnnouncementsCostLittleAndAMessageWithoutMemoryIsAnswered0) {
  if (!LimitedRunsWork()) GTEST_SKIP() << "no address-space limit under the sanitizers";
  editor_fixtures::EnsureApplication();
  TScratchDir dir;
  const std::string name = dir.File("s");
  // 160 MiB more than the process holds: 300 announcements of 1 GiB must
  // fit, one message of 1 GiB cannot.
  const TLimitedRun run = RunWithAddressSpaceLimit(uint64_t{160} << 20, [&] {
    TCopyDataServer server(
        [](uint32_t, const Bytes& Data) { return LoadTransferredPicture(Data.data(), Data.size()) ? 1 : 0; }, nullptr);
    if (!server.Listen(name)) return std::string("cannot listen");
    std::vector<int> fds;
    for (int i = 0; i < 300; ++i) fds.push_back(Announce(name, kMaxCopyDataBytes, 4096));
    if (!RunUntil([&] { return server.Connections() == 300 && server.HeldBytes() >= 300 * 4096; }, 10000))
      return "connections " + std::to_string(server.Connections()) + ", held " + std::to_string(server.HeldBytes());
    std::string out = server.HeldBytes() <= 300 * (64 << 10) ? "300 wait" : "held " + std::to_string(server.HeldBytes());

    // One more sends its 1 GiB until it is answered.
    const int big = Announce(name, kMaxCopyDataBytes, 2);
    const Bytes piece(256 << 10, 0x55);
    QElapsedTimer clock;
    clock.start();
    while (AnswerOn(big) == kWaiting && clock.elapsed() < 20000) {
      ::send(big, piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      Pump();
    }
    out += ", big " + std::to_string(AnswerOn(big));
    ::close(big);
    for (int fd : fds) ::close(fd);
    RunUntil([&] { return server.Connections() == 0; }, 5000);
    // The server goes on.
    out += ", good " + std::to_string(Send(name, Message(BmpFile(64, 48))).Answer);
    return out;
  });
  ASSERT_TRUE(run.Finished) << run.Output;
  EXPECT_EQ(run.Output, "300 wait, big 0, good 1");
}

// ---------------------------------------------------------------------------
// The peer's user.

// Runs Work in a child process as the user nobody; the child ends when Work
// returns, with Work's result as its exit status.
pid_t AsNobody(const std::function<int()>& Work) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(99);
  _exit(Work());
}

// A child process that is killed when the test leaves.
struct TChild {
  explicit TChild(pid_t P) : Pid(P) {}
  ~TChild() {
    if (Pid > 0 && ::waitpid(Pid, nullptr, WNOHANG) == 0) {
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, nullptr, 0);
    }
  }
  pid_t Pid;
};

// The exit status of child Pid, letting the event loop run meanwhile; -1
// when it has not ended within TimeoutMs (it is then killed).
int WaitWithEvents(pid_t Pid, int TimeoutMs) {
  int status = 0;
  if (!RunUntil([&] { return ::waitpid(Pid, &status, WNOHANG) == Pid; }, TimeoutMs)) {
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CopyDataPeer, ThePeerCheckKnowsItsOwnUser) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_TRUE(PeerIsThisUser(pair[0]));
  ::close(pair[0]);
  ::close(pair[1]);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  EXPECT_FALSE(PeerIsThisUser(pipeFds[0]));  // no peer to ask
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  EXPECT_FALSE(PeerIsThisUser(-1));
}

TEST_F(CopyDataTest, APeerOfAnotherUserIsNotTalkedTo) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  ASSERT_TRUE(Form->StartCopyDataServer(Name));
  // Opened for this test only, so that the other user reaches the socket.
  ASSERT_EQ(::chmod(Dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(Name.c_str(), 0777), 0);
  const Bytes message = Message(BmpFile(20, 10));
  // The other user's program: a good picture, then what comes back (10 +
  // the answer, or 20 when the connection closes without one).
  const pid_t child = AsNobody([&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, Name.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 30;
    ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    uint8_t answer[4];
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 5000) != 1) return 40;
    return ::recv(fd, answer, 4, MSG_WAITALL) == 4 ? 10 + answer[0] : 20;
  });
  ASSERT_GT(child, 0);
  EXPECT_EQ(WaitWithEvents(child, 10000), 20);
  EXPECT_EQ(Form->Document.Image(), nullptr);
  EXPECT_EQ(Send(Name, message).Answer, 1);
}

TEST_F(CopyDataTest, AListenerOfAnotherUserGetsNoPictureAndDoesNotKeepTheName) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root";
  // The other user's listener, which answers 1 to everything.
  const std::string folder = Dir.File("shared");
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(Dir.Path().c_str(), 0755), 0);
  const std::string name = folder + "/copydata";
  const pid_t child = AsNobody([&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, name.c_str(), sizeof(address.sun_path) - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) return 1;
    for (;;) {
      const int peer = ::accept(fd, nullptr, nullptr);
      const uint8_t forged[4] = {1, 0, 0, 0};
      ::send(peer, forged, 4, MSG_NOSIGNAL);
      ::close(peer);
    }
  });
  ASSERT_GT(child, 0);
  const TChild listener(child);
  struct stat st {};
  ASSERT_TRUE(RunUntil([&] { return ::stat(name.c_str(), &st) == 0; }, 5000));
  // The sender does not talk to it.
  EXPECT_EQ(Send(name, Message(BmpFile(20, 10))).Outcome, copydata_sender::soForeignPeer);
  // The editor's start-up does not take it for a running editor.
  EXPECT_TRUE(Form->StartCopyDataServer(name));
  EXPECT_EQ(Send(name, Message(BmpFile(20, 10))).Answer, 1);
  EXPECT_NE(Form->Document.Image(), nullptr);
}

// ---------------------------------------------------------------------------
// The socket's name and folder.

// Sets an environment variable for the test's time (unset when Value is
// null), and puts back what was there.
class TEnvironment {
 public:
  TEnvironment(const char* Name, const char* Value) : FName(Name) {
    if (const char* old = std::getenv(Name)) {
      FOld = old;
      FHad = true;
    }
    if (Value)
      ::setenv(Name, Value, 1);
    else
      ::unsetenv(Name);
  }
  ~TEnvironment() {
    if (FHad)
      ::setenv(FName.c_str(), FOld.c_str(), 1);
    else
      ::unsetenv(FName.c_str());
  }

 private:
  std::string FName;
  std::string FOld;
  bool FHad = false;
};

TEST(CopyDataName, InTheRuntimeFolderWhenThereIsOne) {
  TScratchDir dir;
  const TEnvironment runtime("XDG_RUNTIME_DIR", dir.Path().c_str());
  EXPECT_EQ(CopyDataServerName(), dir.File("lumora-copydata"));
}

TEST(CopyDataName, WithoutTheRuntimeFolderTheSocketLiesInAFolderOfTheUserAlone) {
  TScratchDir dir;
  const TEnvironment runtime("XDG_RUNTIME_DIR", nullptr);
  const TEnvironment temp("TMPDIR", dir.Path().c_str());
  const std::string folder = dir.File("lumora-" + std::to_string(::geteuid()));
  EXPECT_EQ(CopyDataServerName(), folder + "/copydata");
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(CopyDataServerName(), folder + "/copydata");  // found again
  // A folder there that others may enter is not used.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  EXPECT_EQ(CopyDataServerName(), "");
}

TEST(CopyDataName, APrivateFolderIsMadeOrCheckedAndAnythingElseRefused) {
  TScratchDir dir;
  const auto modeOf = [](const std::string& Path) {
    struct stat st {};
    return ::lstat(Path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
  };
  // Missing: made with mode 0700.
  EXPECT_TRUE(MakePrivateFolder(dir.File("new")));
  EXPECT_EQ(modeOf(dir.File("new")), 0700u);
  EXPECT_FALSE(MakePrivateFolder(dir.File("missing/below")));

  // There already: taken only with no access for group or others.
  const struct {
    mode_t mode;
    bool taken;
  } modes[] = {{0700, true}, {0500, true}, {0750, false}, {0710, false}, {0705, false}, {0701, false}, {0777, false}};
  for (const auto& c : modes) {
    SCOPED_TRACE(c.mode);
    const std::string folder = dir.File("mode" + std::to_string(c.mode));
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    EXPECT_EQ(MakePrivateFolder(folder), c.taken);
    EXPECT_EQ(modeOf(folder), c.mode);  // never changed
  }
  // Not a folder of its own: a link to a private folder, a file.
  ASSERT_EQ(::symlink(dir.File("new").c_str(), dir.File("link").c_str()), 0);
  EXPECT_FALSE(MakePrivateFolder(dir.File("link")));
  EXPECT_FALSE(MakePrivateFolder(dir.Touch("file")));
  if (::geteuid() == 0) {
    // Another user's, mode 0700.
    const std::string other = dir.File("other");
    ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
    ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(MakePrivateFolder(other));
  }
}

}  // namespace
