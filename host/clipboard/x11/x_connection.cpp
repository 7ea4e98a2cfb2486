#include "host/clipboard/x11/x_connection.h"

#include <poll.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "host/clipboard/x11/connect_watchdog.h"
#include "host/clipboard/x11/x_error.h"

namespace lumensnap::host {

XConnection::XConnection(Clock::time_point deadline) {
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) throw XError("cannot connect to the X display");
        {
            ConnectWatchdog watchdog(left);
            if (connect()) return;
        }
        std::this_thread::sleep_for(
            std::min(pause, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now())));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

bool XConnection::connect() {
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    if (const int error = xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        connection = nullptr;
        // A display name that does not parse, or names no screen, stays so.
        if (error == XCB_CONN_CLOSED_PARSE_ERR) throw XError("no X display is named");
        if (error == XCB_CONN_CLOSED_INVALID_SCREEN)
            throw XError("the X display has no such screen");
        return false;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(connection);
        connection = nullptr;
        throw XError("the X display has no such screen");
    }
    screen = screens.data;
    return true;
}

XConnection::~XConnection() {
    if (connection) xcb_disconnect(connection);
}

void XConnection::flush() {
    if (xcb_flush(connection) <= 0 || broken()) throw XError("X connection broken");
}

bool XConnection::awaitReadable(Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd target{descriptor(), POLLIN, 0};
        const int ready = ::poll(&target, 1, static_cast<int>(left));
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) throw XError("poll on the X connection failed");
    }
}

void* XConnection::awaitReply(unsigned int sequence, Clock::time_point deadline) {
    flush();
    for (;;) {
        void* answer = nullptr;
        xcb_generic_error_t* error = nullptr;
        // Reads whatever the socket holds without blocking; events are queued for later.
        if (xcb_poll_for_reply(connection, sequence, &answer, &error)) {
            if (error) {
                const int code = error->error_code;
                std::free(error);
                std::free(answer);
                throw XError("X request failed with error " + std::to_string(code));
            }
            if (!answer) throw XError("X connection broken");
            return answer;
        }
        if (broken()) throw XError("X connection broken");
        if (!awaitReadable(deadline)) throw XError("the X server did not answer in time");
    }
}

XPointer<xcb_generic_event_t> XConnection::pollEvent() {
    XPointer<xcb_generic_event_t> event(xcb_poll_for_event(connection));
    if (!event && broken()) throw XError("X connection broken");
    return event;
}

XPointer<xcb_generic_event_t> XConnection::nextEvent(Clock::time_point deadline) {
    flush();
    for (;;) {
        if (auto event = pollEvent()) return event;
        if (!awaitReadable(deadline)) return nullptr;
    }
}

std::vector<xcb_atom_t> XConnection::atoms(const std::vector<std::string>& names,
                                           Clock::time_point deadline) {
    std::vector<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(names.size());
    for (const auto& name : names)
        cookies.push_back(xcb_intern_atom(connection, 0, name.size(), name.data()));
    std::vector<xcb_atom_t> result;
    result.reserve(names.size());
    for (const auto& cookie : cookies)
        result.push_back(reply<xcb_intern_atom_reply_t>(cookie.sequence, deadline)->atom);
    return result;
}

xcb_window_t XConnection::createWindow(std::uint32_t eventMask) {
    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t values[] = {eventMask};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
    return window;
}

}  // namespace lumensnap::host
