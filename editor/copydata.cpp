// The editor's copy-data socket.
#include "editor/copydata.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <memory>
#include <unistd.h>

#include "editor/transfer.h"

namespace {

// How long a check waits for an editor already listening to answer.
constexpr int kProbeMilliseconds = 500;

void WriteResult(QLocalSocket& Socket, int32_t Result) {
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(Result) >> (8 * i));
  Socket.write(reinterpret_cast<const char*>(bytes), 4);
  Socket.flush();
  Socket.disconnectFromServer();
}

}  // namespace

std::string CopyDataServerName() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists())
    return (QString::fromLocal8Bit(runtime) + "/lumora-copydata").toStdString();
  return (QDir::tempPath() + QString("/lumora-copydata-%1").arg(getuid())).toStdString();
}

TCopyDataServer::TCopyDataServer(THandler Handler, QObject* Parent) : QObject(Parent), FHandler(std::move(Handler)) {}

TCopyDataServer::~TCopyDataServer() {
  if (FServer) FServer->close();
}

bool TCopyDataServer::Listen(const std::string& Name) {
  if (FServer) {
    FServer->close();
    delete FServer;
    FServer = nullptr;
  }
  const QString name = QString::fromStdString(Name);
  // A running editor answers on the name: it keeps it. Anything else there
  // is a leftover of one that ended without closing, and is replaced (the
  // server made for this user alone would replace it anyway).
  {
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(kProbeMilliseconds)) {
      probe.abort();
      return false;
    }
  }
  QLocalServer::removeServer(name);
  FServer = new QLocalServer(this);
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  if (!FServer->listen(name)) return false;
  connect(FServer, &QLocalServer::newConnection, this, [this] { TakeConnections(); });
  return true;
}

void TCopyDataServer::TakeConnections() {
  while (QLocalSocket* socket = FServer->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto reader = std::make_shared<TCopyDataReader>();
    QPointer<QLocalSocket> guard(socket);
    auto take = [this, guard, reader] {
      // Kept alive here: the handler may let events run, and the socket
      // (with this connection) may go meanwhile.
      const std::shared_ptr<TCopyDataReader> message = reader;
      if (!guard || message->State() == TCopyDataReader::csDone || message->State() == TCopyDataReader::csRefused)
        return;
      const QByteArray bytes = guard->readAll();
      message->Feed(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
      if (message->State() == TCopyDataReader::csRefused) {
        WriteResult(*guard, 0);
        return;
      }
      if (message->State() != TCopyDataReader::csDone) return;
      const int32_t result = FHandler ? FHandler(message->DwData(), message->Data()) : 0;
      if (guard) WriteResult(*guard, result);
    };
    connect(socket, &QLocalSocket::readyRead, socket, take);
    if (socket->bytesAvailable() > 0) take();
  }
}
