// Test helper for the real-window tests: asks an X window to close as its
// close box does, by sending it the WM_DELETE_WINDOW message of the window
// manager protocol. Usage: x_close_window WINDOW_ID (decimal or 0x hex).
// Exit 0 when the message was sent, 1 when the window does not take it, 2 on
// a bad argument or no display.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

xcb_atom_t Atom(xcb_connection_t* Connection, const char* Name) {
  const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(Connection, 0, static_cast<uint16_t>(std::strlen(Name)), Name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(Connection, cookie, nullptr),
                                                                        &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// Whether the window lists Protocol among its WM_PROTOCOLS.
bool TakesProtocol(xcb_connection_t* Connection, xcb_window_t Window, xcb_atom_t Protocols, xcb_atom_t Protocol) {
  const xcb_get_property_cookie_t cookie = xcb_get_property(Connection, 0, Window, Protocols, XCB_ATOM_ATOM, 0, 64);
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(xcb_get_property_reply(Connection, cookie, nullptr),
                                                                         &std::free);
  if (!reply || reply->format != 32) return false;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
  const int count = xcb_get_property_value_length(reply.get()) / 4;
  for (int i = 0; i < count; ++i)
    if (atoms[i] == Protocol) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s WINDOW_ID\n", argv[0]);
    return 2;
  }
  char* end = nullptr;
  const unsigned long id = std::strtoul(argv[1], &end, 0);
  if (!end || *end != '\0' || id == 0) {
    std::fprintf(stderr, "not a window id: %s\n", argv[1]);
    return 2;
  }
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    std::fprintf(stderr, "cannot open the display\n");
    xcb_disconnect(connection);
    return 2;
  }
  const auto window = static_cast<xcb_window_t>(id);
  const xcb_atom_t protocols = Atom(connection, "WM_PROTOCOLS");
  const xcb_atom_t deleteWindow = Atom(connection, "WM_DELETE_WINDOW");
  if (!TakesProtocol(connection, window, protocols, deleteWindow)) {
    std::fprintf(stderr, "window %lu does not take WM_DELETE_WINDOW\n", id);
    xcb_disconnect(connection);
    return 1;
  }
  xcb_client_message_event_t message;
  std::memset(&message, 0, sizeof message);
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = protocols;
  message.data.data32[0] = deleteWindow;
  message.data.data32[1] = XCB_CURRENT_TIME;
  // A checked request: the reply comes once the server has taken the message
  // (a connection closed right after a plain flush may lose it).
  const xcb_void_cookie_t cookie =
      xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
  std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(connection, cookie), &std::free);
  xcb_disconnect(connection);
  if (error) {
    std::fprintf(stderr, "the close message to window %lu failed (X error %d)\n", id, error->error_code);
    return 1;
  }
  return 0;
}
