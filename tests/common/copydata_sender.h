// A sender for the editor's copy-data socket, as another program of the same
// user writes one: it connects, makes sure the peer runs as this user
// (SO_PEERCRED), writes one message and waits for the 4-byte answer. Plain
// POSIX calls, so it serves in the editor's own test process (Pump lets that
// process's event loop run while it waits) and in a program of its own.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace copydata_sender {

// What a send came to.
enum TOutcome : int32_t {
  soAnswered = 0,    // the answer is in TSent::Answer
  soNoConnection,    // nothing listens on the name
  soForeignPeer,     // the peer runs as another user: nothing was sent
  soClosed,          // the peer closed without answering
  soTimedOut,        // no answer within the time given
};

struct TSent {
  TOutcome Outcome = soNoConnection;
  int32_t Answer = 0;
  int64_t Milliseconds = 0;  // from the connect to the answer (or the end)
};

// The framed message: dwData, the byte count and the bytes, little-endian.
inline std::vector<uint8_t> Frame(uint32_t DwData, const std::vector<uint8_t>& Bytes) {
  std::vector<uint8_t> out;
  const uint32_t count = static_cast<uint32_t>(Bytes.size());
  for (uint32_t v : {DwData, count})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  out.insert(out.end(), Bytes.begin(), Bytes.end());
  return out;
}

// The user id of the peer of a connected local socket; false when unknown.
inline bool PeerUid(int Fd, uid_t& Uid) {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (getsockopt(Fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) return false;
  Uid = cred.uid;
  return true;
}

// A connection to Name, non-blocking, whose peer is this user; -1 with
// Outcome set otherwise.
inline int Connect(const std::string& Name, TOutcome& Outcome) {
  Outcome = soNoConnection;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (Name.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, Name.c_str(), Name.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  uid_t peer = 0;
  if (!PeerUid(fd, peer) || peer != geteuid()) {
    Outcome = soForeignPeer;
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  Outcome = soAnswered;
  return fd;
}

// Sends Message on a new connection to Name and waits at most TimeoutMs for
// the answer, calling Pump (when given) between waits of a few milliseconds.
// After the time the sender gives up and closes its side.
inline TSent Send(const std::string& Name, const std::vector<uint8_t>& Message, int TimeoutMs,
                  const std::function<void()>& Pump = {}) {
  using Clock = std::chrono::steady_clock;
  TSent sent;
  const Clock::time_point start = Clock::now();
  const auto elapsed = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  };
  const int fd = Connect(Name, sent.Outcome);
  if (fd < 0) return sent;
  size_t written = 0;
  uint8_t answer[4];
  size_t got = 0;
  sent.Outcome = soTimedOut;
  while (elapsed() < TimeoutMs) {
    if (written < Message.size()) {
      const ssize_t n = send(fd, Message.data() + written, Message.size() - written, MSG_NOSIGNAL);
      if (n > 0) written += static_cast<size_t>(n);
      // A peer that answered early (a refusal) stops reading.
      else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) written = Message.size();
    }
    const ssize_t n = recv(fd, answer + got, sizeof answer - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
    if (got == sizeof answer) {
      sent.Outcome = soAnswered;
      sent.Answer = static_cast<int32_t>(uint32_t{answer[0]} | (uint32_t{answer[1]} << 8) |
                                         (uint32_t{answer[2]} << 16) | (uint32_t{answer[3]} << 24));
      break;
    }
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      sent.Outcome = soClosed;
      break;
    }
    if (Pump) {
      Pump();
    } else {
      pollfd wait{fd, static_cast<short>(POLLIN | (written < Message.size() ? POLLOUT : 0)), 0};
      poll(&wait, 1, 5);
    }
  }
  sent.Milliseconds = elapsed();
  close(fd);
  return sent;
}

}  // namespace copydata_sender
