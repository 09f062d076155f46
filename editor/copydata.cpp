// The editor's copy-data socket: its private place, the peer check, and the
// connections, read as their bytes come and answered once handled.
#include "editor/copydata.h"

#include <QDebug>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How long a check waits for an editor already listening to answer.
constexpr int kProbeMilliseconds = 500;
// The most bytes taken from a socket at a time; the socket keeps no more
// than this unread, so a message waiting for its answer ties up no more.
constexpr qint64 kReadPiece = qint64{256} << 10;

}  // namespace

bool MakePrivateFolder(const std::string& Folder) {
  if (Folder.empty()) return false;
  if (::mkdir(Folder.c_str(), 0700) == 0) {
    // The mask may have taken more than group and others' bits.
    return ::chmod(Folder.c_str(), 0700) == 0;
  }
  if (errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(Folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool PeerIsThisUser(int Fd) {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (::getsockopt(Fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) return false;
  return cred.uid == ::geteuid();
}

std::string CopyDataServerName() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists())
    return (QString::fromLocal8Bit(runtime) + "/lumora-copydata").toStdString();
  // The temporary folder is shared by every user: the socket goes into a
  // folder that no one else can enter or fill.
  const std::string folder = QDir::tempPath().toStdString() + "/lumora-" + std::to_string(::geteuid());
  if (!MakePrivateFolder(folder)) {
    qWarning("lumora: %s is not a folder of this user alone; no pictures are taken from other programs",
             folder.c_str());
    return std::string();
  }
  return folder + "/copydata";
}

// One connection: its socket (gone when the peer went) and its message.
struct TCopyDataServer::TConnection {
  QPointer<QLocalSocket> Socket;
  TCopyDataReader Reader;
  bool Queued = false;    // complete, waiting for the handler
  bool Finished = false;  // answered or gone; holds nothing
};

TCopyDataServer::TCopyDataServer(THandler Handler, QObject* Parent, size_t HeldLimit)
    : QObject(Parent), FHandler(std::move(Handler)), FHeldLimit(HeldLimit) {}

TCopyDataServer::~TCopyDataServer() {
  if (FServer) FServer->close();
}

bool TCopyDataServer::Listen(const std::string& Name) {
  if (FServer) {
    FServer->close();
    delete FServer;
    FServer = nullptr;
  }
  if (Name.empty()) return false;
  const QString name = QString::fromStdString(Name);
  // A running editor of this user answers on the name: it keeps it.
  // Anything else there is a leftover of one that ended without closing, or
  // not ours, and is replaced (the server made for this user alone would
  // replace it anyway).
  {
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(kProbeMilliseconds)) {
      const bool ours = PeerIsThisUser(static_cast<int>(probe.socketDescriptor()));
      probe.abort();
      if (ours) return false;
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
    if (!PeerIsThisUser(static_cast<int>(socket->socketDescriptor()))) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    socket->setReadBufferSize(kReadPiece);
    auto connection = std::make_shared<TConnection>();
    connection->Socket = socket;
    FConnections.push_back(connection);
    const std::weak_ptr<TConnection> weak = connection;
    connect(socket, &QLocalSocket::readyRead, this, [this, weak] {
      if (const TConnectionPtr c = weak.lock()) Read(c);
    });
    // A peer that goes before its message is complete leaves nothing behind;
    // a complete one is still handled.
    connect(socket, &QLocalSocket::disconnected, this, [this, weak] {
      if (const TConnectionPtr c = weak.lock(); c && !c->Queued) Finish(c);
    });
    QTimer::singleShot(kCopyDataStartMilliseconds, socket, [this, weak] {
      const TConnectionPtr c = weak.lock();
      if (!c || c->Finished || c->Queued) return;
      if (c->Reader.State() == TCopyDataReader::csHeader ||
          (c->Reader.State() == TCopyDataReader::csBody && c->Reader.Data().size() < 2))
        Answer(c, 0);
    });
    if (socket->bytesAvailable() > 0) Read(connection);
  }
}

void TCopyDataServer::Read(const TConnectionPtr& Connection) {
  QLocalSocket* socket = Connection->Socket;
  if (!socket || Connection->Finished || Connection->Queued) return;
  char piece[64 << 10];
  while (socket->bytesAvailable() > 0) {
    const qint64 n = socket->read(piece, sizeof piece);
    if (n <= 0) break;
    TCopyDataReader& reader = Connection->Reader;
    // The room this message has: the limit less what the others hold.
    const size_t before = reader.Held();
    const size_t others = FHeld - before;
    const size_t room = FHeldLimit > others ? FHeldLimit - others : 0;
    reader.Feed(reinterpret_cast<const uint8_t*>(piece), static_cast<size_t>(n), room);
    FHeld = others + reader.Held();
    if (reader.State() == TCopyDataReader::csRefused) {
      Answer(Connection, 0);
      return;
    }
    if (reader.State() == TCopyDataReader::csDone) {
      // The rest of the connection is not read; the socket holds at most
      // one piece of it.
      Connection->Queued = true;
      FReady.push_back(Connection);
      if (!FHandlePosted) {
        FHandlePosted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
              FHandlePosted = false;
              HandleReady();
            },
            Qt::QueuedConnection);
      }
      return;
    }
  }
}

void TCopyDataServer::HandleReady() {
  // The handler may let events run; messages completed meanwhile wait in
  // the queue for this loop.
  if (FHandling) return;
  FHandling = true;
  while (!FReady.empty()) {
    const TConnectionPtr connection = FReady.front();
    FReady.pop_front();
    int32_t result = 0;
    try {
      if (FHandler) result = FHandler(connection->Reader.DwData(), connection->Reader.Data());
    } catch (...) {
      // Whatever went wrong, the sender learns the picture was not taken.
      result = 0;
    }
    Answer(connection, result);
  }
  FHandling = false;
}

void TCopyDataServer::Answer(const TConnectionPtr& Connection, int32_t Result) {
  if (Connection->Finished) return;
  if (QLocalSocket* socket = Connection->Socket; socket && socket->state() == QLocalSocket::ConnectedState) {
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(Result) >> (8 * i));
    socket->write(reinterpret_cast<const char*>(bytes), 4);
    socket->flush();
    // Closes once the answer is written; the socket then goes by its
    // disconnected signal.
    socket->disconnectFromServer();
  }
  Finish(Connection);
}

void TCopyDataServer::Finish(const TConnectionPtr& Connection) {
  if (Connection->Finished) return;
  Connection->Finished = true;
  FHeld -= Connection->Reader.Held();
  Connection->Reader.Release();
  FConnections.remove(Connection);
}
