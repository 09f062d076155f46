// The clipboard's picture and its PNG, encoded in idle steps.
//
// Qt answers another program's request for a clipboard format at once, in
// the handler of the request: for a picture without the format's bytes it
// encodes them there, and the program is frozen for the encode. Here the
// mime data hands over finished bytes. On X a request for the PNG is taken
// out of the event stream (a native event filter) and answered as an
// incremental transfer in parts small enough not to hold the program up:
// the bytes made so far go out as the requestor takes them, while the
// encode goes on in idle steps, before other idle work; so the other
// program has the PNG about when its last row is encoded. Elsewhere, and
// for the requests that are not taken here, the rest is encoded when
// asked.
#include "platform/qt/qtclipboardpicture.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/codecs/png.h"
#include "platform/errors.h"
#include "platform/qt/qtidle.h"

#ifdef LM_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// One idle step's share of the encode. While another program takes the
// bytes the steps are longer: each yield between two steps gives up the
// processor, which on a busy machine comes back late, and input still gets
// its turn within a few dozen milliseconds.
constexpr std::chrono::milliseconds kStep{10};
constexpr std::chrono::milliseconds kStepWhileAsked{25};
// Rows encoded between two looks at the clock.
constexpr int kRowsPerLook = 8;

const QString kPngType = QStringLiteral("image/png");

// The PNG of one picture, a few rows at a time.
class TPngJob {
 public:
  explicit TPngJob(const QImage& Picture)
      : FPicture(Picture.format() == QImage::Format_BGR888 ? Picture : Picture.convertToFormat(QImage::Format_BGR888)) {
    try {
      // The bytes of the rows: a PNG of a photograph is seldom smaller by
      // much at the fastest level, and growing the buffer would copy it.
      FBytes.reserve(static_cast<qsizetype>(FPicture.width()) * 3 * FPicture.height() + 1024);
      FEncoder = std::make_unique<TPNGRowEncoder>(FPicture.width(), FPicture.height(), ClipboardPngLevel,
                                                  [this](const uint8_t* Data, size_t Size) {
                                                    FBytes.append(reinterpret_cast<const char*>(Data),
                                                                  static_cast<qsizetype>(Size));
                                                  },
                                                  ClipboardPngFilter);
    } catch (const std::exception&) {
      Fail();
    }
  }
  bool Done() const { return FEncoder == nullptr; }
  // The PNG, or nothing when it could not be made.
  const QByteArray& Bytes() const { return FBytes; }
  // Encodes rows for about Budget; true while rows are left.
  bool Step(Clock::duration Budget) {
    const Clock::time_point end = Clock::now() + Budget;
    while (!Done()) {
      for (int i = 0; i < kRowsPerLook && !Done(); ++i) Row();
      if (Clock::now() >= end) break;
    }
    return !Done();
  }
  void Finish() {
    while (!Done()) Row();
  }

 private:
  void Row() {
    try {
      FEncoder->WriteRow(FPicture.constScanLine(FRow++));
      if (FEncoder->RowsLeft() == 0) FEncoder.reset();
    } catch (const std::exception&) {
      Fail();
    }
  }
  void Fail() {
    FEncoder.reset();
    FBytes.clear();
    FBytes.squeeze();
  }

  QImage FPicture;
  QByteArray FBytes;
  std::unique_ptr<TPNGRowEncoder> FEncoder;
  int FRow = 0;
};

// What the clipboard holds: the picture, and its PNG from the job.
class TPictureMime : public QMimeData {
 public:
  TPictureMime(const QImage& Picture, std::shared_ptr<TPngJob> Job);
  ~TPictureMime() override;

 protected:
  QVariant retrieveData(const QString& MimeType, QMetaType Type) const override {
    // Empty bytes (a failed encode) leave the PNG to Qt's own encoder.
    if (MimeType == kPngType) {
      FJob->Finish();
      if (!FJob->Bytes().isEmpty()) return FJob->Bytes();
    }
    return QMimeData::retrieveData(MimeType, Type);
  }

 private:
  std::shared_ptr<TPngJob> FJob;
};

// The encode of the clipboard's picture, and on X the answers to requests
// for its PNG that came before it was done.
class TClipboardPng
#ifdef LM_HAVE_XCB
    : public QAbstractNativeEventFilter
#endif
{
 public:
  void Begin(const std::shared_ptr<TPngJob>& Job) {
    FJob = Job;
    if (!FIdle) {
      FIdle = new TIdleWork([this] { return Step(); }, {}, QCoreApplication::instance());
      FIdle->Start();
    }
    FIdle->Wake();
#ifdef LM_HAVE_XCB
    WatchRequests();
#endif
  }
  bool Pending() const {
    const auto job = FJob.lock();
    return job && !job->Done();
  }

#ifdef LM_HAVE_XCB
  bool nativeEventFilter(const QByteArray& Type, void* Message, qintptr*) override {
    if (Type != "xcb_generic_event_t" || FConnection == nullptr) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(Message);
    switch (event->response_type & 0x7F) {
      case XCB_SELECTION_REQUEST:
        return Requested(*static_cast<const xcb_selection_request_event_t*>(Message));
      case XCB_PROPERTY_NOTIFY:
        return Taken(*static_cast<const xcb_property_notify_event_t*>(Message));
      default:
        return false;
    }
  }
#endif

 private:
  bool Step() {
    const auto job = FJob.lock();
    const bool more = job && job->Step(Streaming() ? Clock::duration(kStepWhileAsked) : Clock::duration(kStep));
#ifdef LM_HAVE_XCB
    SendParts();
#endif
    return more;
  }
  bool Streaming() const {
#ifdef LM_HAVE_XCB
    return !FTransfers.empty();
#else
    return false;
#endif
  }

#ifdef LM_HAVE_XCB
  // A PNG on its way to another program, as it is encoded or after: the
  // incremental transfer of the X conventions (ICCCM 2.7.2). The property
  // first holds INCR; each time the requestor deletes it, the next part of
  // the bytes made so far goes there, and an empty part ends the data.
  struct TTransfer {
    std::shared_ptr<TPngJob> Job;
    xcb_window_t Requestor = 0;
    xcb_atom_t Property = 0;
    qsizetype Offset = 0;
    // The requestor has taken the last part (or the INCR announcement).
    bool Ready = false;
    Clock::time_point Last;
  };

  // A request for the PNG while it is being encoded, or for a PNG of more
  // than one part: answered here as an incremental transfer. Any other
  // request goes to Qt (which sends a large answer in parts of the largest
  // request, each of which holds the program up while the server takes it
  // on a busy machine).
  bool Requested(const xcb_selection_request_event_t& Request) {
    const auto job = FJob.lock();
    if (Request.selection != FClipboardAtom || Request.target != FPngAtom || !job) return false;
    if (job->Done() && job->Bytes().size() <= kPart) return false;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->ownsClipboard()) return false;
    TTransfer t;
    t.Job = job;
    t.Requestor = Request.requestor;
    // Requestors of old leave the property out: the target names it.
    t.Property = Request.property != XCB_ATOM_NONE ? Request.property : Request.target;
    t.Last = Clock::now();
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    Discard(xcb_change_window_attributes_checked(FConnection, t.Requestor, XCB_CW_EVENT_MASK, &events));
    // A lower bound of the size, as the conventions ask.
    const uint32_t atLeast = static_cast<uint32_t>(std::min<qsizetype>(job->Bytes().size(), UINT32_MAX));
    Discard(xcb_change_property_checked(FConnection, XCB_PROP_MODE_REPLACE, t.Requestor, t.Property, FIncrAtom, 32, 1,
                                        &atLeast));
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = Request.time;
    notify.requestor = Request.requestor;
    notify.selection = Request.selection;
    notify.target = Request.target;
    notify.property = t.Property;
    std::array<char, 32> event{};
    std::memcpy(event.data(), &notify, sizeof notify);
    xcb_send_event(FConnection, 0, t.Requestor, XCB_EVENT_MASK_NO_EVENT, event.data());
    xcb_flush(FConnection);
    FTransfers.push_back(t);
    Streamed();
    return true;
  }

  // The requestor deleted the property of a transfer: the next part may go.
  bool Taken(const xcb_property_notify_event_t& Event) {
    if (Event.state != XCB_PROPERTY_DELETE) return false;
    for (TTransfer& t : FTransfers)
      if (t.Requestor == Event.window && t.Property == Event.atom) {
        t.Ready = true;
        t.Last = Clock::now();
        SendParts();
        return true;
      }
    return false;
  }

  // Each ready transfer gets the next part of the bytes made so far (the
  // rest, once the PNG is done); after the last one, the empty part.
  void SendParts() {
    bool sent = false;
    for (auto it = FTransfers.begin(); it != FTransfers.end();) {
      TTransfer& t = *it;
      const QByteArray& bytes = t.Job->Bytes();
      const bool done = t.Job->Done();
      const qsizetype left = std::max<qsizetype>(0, bytes.size() - t.Offset);
      if (t.Ready && (left >= kPart || (done && left > 0))) {
        const qsizetype n = std::min(left, kPart);
        Discard(xcb_change_property_checked(FConnection, XCB_PROP_MODE_REPLACE, t.Requestor, t.Property, FPngAtom, 8,
                                            static_cast<uint32_t>(n), bytes.constData() + t.Offset));
        t.Offset += n;
        t.Ready = false;
        sent = true;
      } else if (t.Ready && done) {
        Discard(xcb_change_property_checked(FConnection, XCB_PROP_MODE_REPLACE, t.Requestor, t.Property, FPngAtom, 8,
                                            0, nullptr));
        sent = true;
        it = FTransfers.erase(it);
        continue;
      } else if (Clock::now() - t.Last > kGiveUp) {
        // The requestor has stopped taking the parts.
        it = FTransfers.erase(it);
        continue;
      }
      ++it;
    }
    if (sent) xcb_flush(FConnection);
    Streamed();
  }

  // While a transfer runs, the encode and its parts go before other idle
  // work (a page decode would hold a part up for its whole length), and a
  // watch ends transfers whose requestor stopped taking the parts.
  void Streamed() {
    if (!FWatch) {
      FWatch = new QTimer(QCoreApplication::instance());
      FWatch->setInterval(1000);
      QObject::connect(FWatch, &QTimer::timeout, [this] { SendParts(); });
    }
    const bool streaming = Streaming();
    if (FIdle) FIdle->SetPriority(streaming ? 1 : 0);
    if (streaming && !FWatch->isActive()) FWatch->start();
    if (!streaming) FWatch->stop();
  }

  // A request whose errors (a requestor that went away) are not reported.
  void Discard(xcb_void_cookie_t Cookie) { xcb_discard_reply(FConnection, Cookie.sequence); }

  xcb_atom_t Atom(const char* Name) {
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(FConnection, 0, static_cast<uint16_t>(std::strlen(Name)), Name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(FConnection, cookie, nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
  }
  void WatchRequests() {
    if (FWatching) return;
    FWatching = true;
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr) return;
    FConnection = x11->connection();
    FClipboardAtom = Atom("CLIPBOARD");
    FPngAtom = Atom("image/png");
    FIncrAtom = Atom("INCR");
    QCoreApplication::instance()->installNativeEventFilter(this);
  }

  // The bytes of a part. Writing a part holds the program up until the
  // server has taken it (on a busy machine a few milliseconds a megabyte),
  // and each part costs a round trip through the requestor; a part goes
  // once this much is there (or the rest, at the end), so a transfer does
  // not crawl along at the encoder's pace in tiny parts either.
  static constexpr qsizetype kPart = qsizetype{1} << 20;
  static constexpr std::chrono::seconds kGiveUp{5};
  xcb_connection_t* FConnection = nullptr;
  xcb_atom_t FClipboardAtom = XCB_ATOM_NONE;
  xcb_atom_t FPngAtom = XCB_ATOM_NONE;
  xcb_atom_t FIncrAtom = XCB_ATOM_NONE;
  bool FWatching = false;
  std::vector<TTransfer> FTransfers;
  QPointer<QTimer> FWatch;
#endif
  std::weak_ptr<TPngJob> FJob;
  QPointer<TIdleWork> FIdle;
};

TClipboardPng& ClipboardPng() {
  static TClipboardPng* png = new TClipboardPng;
  return *png;
}

TPictureMime::TPictureMime(const QImage& Picture, std::shared_ptr<TPngJob> Job) : FJob(std::move(Job)) {
  setImageData(Picture);
}

TPictureMime::~TPictureMime() = default;

}  // namespace

void SetClipboardPicture(const QImage& Picture) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (Picture.isNull()) {
    clipboard->clear();
    return;
  }
  auto job = std::make_shared<TPngJob>(Picture);
  clipboard->setMimeData(new TPictureMime(Picture, job));
  ClipboardPng().Begin(job);
}

bool ClipboardPngPending() { return ClipboardPng().Pending(); }
