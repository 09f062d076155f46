// The local socket on which other programs hand the editor a picture, the
// stand-in for the window message that carries a block of bytes (framing in
// editor/transfer.h). One socket per user, reachable by that user alone: it
// lies in a folder of the user's own, and a peer running as another user is
// not talked to.
#pragma once

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "editor/transfer.h"

class QLocalServer;
class QLocalSocket;

// The socket's name for this user: in $XDG_RUNTIME_DIR when set, else in a
// folder "lumora-<uid>" of the temporary folder that belongs to this user
// alone (made when missing). Empty when that folder is not private.
std::string CopyDataServerName();

// Makes Folder with mode 0700, or checks the one there: it must be a folder
// (not a link to one) owned by this user, without access for group or
// others. False when it is not, or cannot be made.
bool MakePrivateFolder(const std::string& Folder);

// Whether the peer of the connected local socket Fd runs as this user.
bool PeerIsThisUser(int Fd);

// The most bytes that the messages of all connections may hold together
// while they arrive or wait to be handled: one message of the largest size.
constexpr size_t kCopyDataHeldLimit = kMaxCopyDataBytes;

// How long a connection may take to send the framing and the first bytes of
// its picture; one that has not sent them by then is answered 0.
constexpr int kCopyDataStartMilliseconds = 500;

class TCopyDataServer : public QObject {
 public:
  // Handler gets each complete message's dwData and bytes and returns the
  // result sent back to the sender.
  using THandler = std::function<int32_t(uint32_t DwData, const std::vector<uint8_t>& Data)>;

  TCopyDataServer(THandler Handler, QObject* Parent, size_t HeldLimit = kCopyDataHeldLimit);
  ~TCopyDataServer() override;

  // Listens on Name. A socket left behind by an editor that ended without
  // closing it, or one where a program of another user answers, is taken
  // over; one that a running editor of this user answers on is left to it
  // (false), as is a name that cannot be made.
  bool Listen(const std::string& Name);

  // The bytes that the messages of open connections hold now.
  size_t HeldBytes() const { return FHeld; }
  // The connections open now (still sending, or waiting for their answer).
  size_t Connections() const { return FConnections.size(); }

 private:
  struct TConnection;
  using TConnectionPtr = std::shared_ptr<TConnection>;
  void TakeConnections();
  void Read(const TConnectionPtr& Connection);
  void Answer(const TConnectionPtr& Connection, int32_t Result);
  void Finish(const TConnectionPtr& Connection);
  void HandleReady();

  THandler FHandler;
  size_t FHeldLimit;
  QLocalServer* FServer = nullptr;
  std::list<TConnectionPtr> FConnections;
  // Complete messages in their order of arrival, handled one at a time from
  // the event loop (never from inside a socket's signal).
  std::deque<TConnectionPtr> FReady;
  size_t FHeld = 0;
  bool FHandling = false;
  bool FHandlePosted = false;
};
