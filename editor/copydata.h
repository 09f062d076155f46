// The local socket on which other programs hand the editor a picture, the
// stand-in for the window message that carries a block of bytes (framing in
// editor/transfer.h). One socket per user, reachable by that user alone.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLocalServer;

// The socket's name for this user: in $XDG_RUNTIME_DIR when set, else in
// the temporary folder under a name carrying the user id.
std::string CopyDataServerName();

class TCopyDataServer : public QObject {
 public:
  // Handler gets each complete message's dwData and bytes and returns the
  // result sent back to the sender.
  using THandler = std::function<int32_t(uint32_t DwData, const std::vector<uint8_t>& Data)>;

  TCopyDataServer(THandler Handler, QObject* Parent);
  ~TCopyDataServer() override;

  // Listens on Name. A socket left behind by an editor that ended without
  // closing it is taken over; one that a running editor answers on is left
  // to it (false), as is a name that cannot be made.
  bool Listen(const std::string& Name);

 private:
  void TakeConnections();
  THandler FHandler;
  QLocalServer* FServer = nullptr;
};
