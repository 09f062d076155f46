// Test helper for the real-window tests: another program of the same user on
// the editor's copy-data socket.
//
//   copydata_send SOCKET picture FILE   sends FILE's bytes as one message
//   copydata_send SOCKET burst          a garbage message (a "BM" and random
//                                       bytes) whose sender gives up after a
//                                       second, then 20 empty messages and 20
//                                       unframed ones (a BMP file's bytes
//                                       without the framing), each waiting at
//                                       most a second
//
// Prints one line per message ("answer 0 after 3 ms", "no answer after
// 1000 ms", ...). Exit 0 when a picture was answered 1, or when every message
// of the burst was answered 0 within its second; 1 otherwise; 2 on a bad
// argument or a file that cannot be read.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/copydata_sender.h"

namespace {

using copydata_sender::TSent;

void Print(const char* What, const TSent& Sent) {
  switch (Sent.Outcome) {
    case copydata_sender::soAnswered:
      std::printf("%s: answer %d after %lld ms\n", What, Sent.Answer, static_cast<long long>(Sent.Milliseconds));
      break;
    case copydata_sender::soNoConnection:
      std::printf("%s: no connection\n", What);
      break;
    case copydata_sender::soForeignPeer:
      std::printf("%s: the peer runs as another user, nothing sent\n", What);
      break;
    case copydata_sender::soClosed:
      std::printf("%s: closed without an answer after %lld ms\n", What, static_cast<long long>(Sent.Milliseconds));
      break;
    case copydata_sender::soTimedOut:
      std::printf("%s: no answer after %lld ms\n", What, static_cast<long long>(Sent.Milliseconds));
      break;
  }
  std::fflush(stdout);
}

bool AnsweredZeroInTime(const TSent& Sent) { return Sent.Outcome == copydata_sender::soAnswered && Sent.Answer == 0; }

// A 4 x 2 24-bit BMP file.
std::vector<uint8_t> SmallBmp() {
  std::vector<uint8_t> b;
  const auto put = [&b](uint32_t V, int Bytes) {
    for (int i = 0; i < Bytes; ++i) b.push_back(static_cast<uint8_t>(V >> (8 * i)));
  };
  b.push_back('B');
  b.push_back('M');
  put(54 + 24, 4);
  put(0, 4);
  put(54, 4);
  put(40, 4);
  put(4, 4);
  put(2, 4);
  put(1, 2);
  put(24, 2);
  for (int i = 0; i < 6; ++i) put(0, 4);
  for (int i = 0; i < 24; ++i) b.push_back(static_cast<uint8_t>(i * 10));
  return b;
}

int Burst(const std::string& Name) {
  bool good = true;
  // Bytes that are no picture but for their "BM", framed as a message: the
  // picture reader refuses them.
  std::vector<uint8_t> garbage(1000);
  uint32_t seed = 12345;
  for (uint8_t& byte : garbage) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 16);
  }
  garbage[0] = 'B';
  garbage[1] = 'M';
  TSent sent = copydata_sender::Send(Name, copydata_sender::Frame(1, garbage), 1000);
  Print("garbage", sent);
  good = AnsweredZeroInTime(sent) && good;
  for (int i = 0; i < 20; ++i) {
    sent = copydata_sender::Send(Name, copydata_sender::Frame(2, {}), 1000);
    Print("empty", sent);
    good = AnsweredZeroInTime(sent) && good;
  }
  for (int i = 0; i < 20; ++i) {
    sent = copydata_sender::Send(Name, SmallBmp(), 1000);
    Print("unframed", sent);
    good = AnsweredZeroInTime(sent) && good;
  }
  return good ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[2]) == "burst") return Burst(argv[1]);
  if (argc == 4 && std::string(argv[2]) == "picture") {
    std::ifstream in(argv[3], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", argv[3]);
      return 2;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const TSent sent = copydata_sender::Send(argv[1], copydata_sender::Frame(0, bytes), 10000);
    Print("picture", sent);
    return sent.Outcome == copydata_sender::soAnswered && sent.Answer == 1 ? 0 : 1;
  }
  std::fprintf(stderr, "usage: copydata_send SOCKET picture FILE | copydata_send SOCKET burst\n");
  return 2;
}
