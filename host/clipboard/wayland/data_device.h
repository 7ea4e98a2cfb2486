#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/clipboard/wayland/wayland_connection.h"

namespace lumensnap::host {

// The data-control device of a connection's seat: sets the selection and
// keeps track of what the compositor says the selection is.
class DataDevice {
  public:
    struct Offer {
        wl_proxy* proxy = nullptr;
        std::vector<std::string> types;  // MIME types, in the order offered
    };

    explicit DataDevice(WaylandConnection& connection);
    ~DataDevice();
    DataDevice(const DataDevice&) = delete;
    DataDevice& operator=(const DataDevice&) = delete;

    wl_proxy* get() const { return device; }
    // The current selection, once the compositor has told us (it does so
    // upon binding and after every change); nothing when there is none.
    const std::optional<Offer>& selection() const { return current; }
    bool selectionKnown() const { return known; }
    // The compositor no longer serves this device (its seat is gone).
    bool finished() const { return ended; }

  private:
    static void dataOffer(void* data, wl_proxy* device, wl_proxy* offer);
    static void selectionChanged(void* data, wl_proxy* device, wl_proxy* offer);
    static void finishedEvent(void* data, wl_proxy* device);
    static void primarySelection(void* data, wl_proxy* device, wl_proxy* offer);
    static void offerType(void* data, wl_proxy* offer, const char* mimeType);

    // Takes an introduced offer out of the waiting ones.
    Offer take(wl_proxy* offer);

    wl_proxy* device = nullptr;
    std::map<wl_proxy*, std::vector<std::string>> introduced;
    std::optional<Offer> current;
    bool known = false;
    bool ended = false;
};

}  // namespace lumensnap::host
