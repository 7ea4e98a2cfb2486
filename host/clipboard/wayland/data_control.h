#pragma once

#include <wayland-client.h>

#include <cstdint>

namespace lumensnap::host {

// One of the two data-control protocols. They have the same requests and
// events in the same order, so one set of calls serves both; only the
// interfaces of the objects they create differ.
struct DataControl {
    const char* managerName;
    const wl_interface* manager;
    const wl_interface* device;
    const wl_interface* source;
    const wl_interface* offer;
    std::uint32_t newestVersion;  // the newest version this code speaks
};

// ext-data-control-v1, the standard one, preferred where offered.
extern const DataControl extDataControl;
// zwlr-data-control-unstable-v1, for compositors that have only this one.
extern const DataControl wlrDataControl;

// Events, shared by both protocols (their listeners have the same layout).
struct DeviceListener {
    void (*dataOffer)(void* data, wl_proxy* device, wl_proxy* offer);
    void (*selection)(void* data, wl_proxy* device, wl_proxy* offer);
    void (*finished)(void* data, wl_proxy* device);
    void (*primarySelection)(void* data, wl_proxy* device, wl_proxy* offer);
};
struct SourceListener {
    void (*send)(void* data, wl_proxy* source, const char* mimeType, std::int32_t fd);
    void (*cancelled)(void* data, wl_proxy* source);
};
struct OfferListener {
    void (*offer)(void* data, wl_proxy* offer, const char* mimeType);
};

// Requests.
wl_proxy* createDataSource(const DataControl& protocol, wl_proxy* manager);
wl_proxy* getDataDevice(const DataControl& protocol, wl_proxy* manager, wl_proxy* seat);
void destroyManager(wl_proxy* manager);
void setSelection(wl_proxy* device, wl_proxy* source);  // null source: no selection
void destroyDevice(wl_proxy* device);
void offerType(wl_proxy* source, const char* mimeType);
void destroySource(wl_proxy* source);
void receiveOffer(wl_proxy* offer, const char* mimeType, int fd);
void destroyOffer(wl_proxy* offer);

}  // namespace lumensnap::host
