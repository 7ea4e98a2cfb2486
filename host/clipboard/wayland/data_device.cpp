#include "host/clipboard/wayland/data_device.h"

#include "host/clipboard/wayland/wayland_error.h"

namespace lumensnap::host {

namespace {

const OfferListener offerListener = {
    [](void* data, wl_proxy* offer, const char* mimeType) {
        auto* introduced = static_cast<std::map<wl_proxy*, std::vector<std::string>>*>(data);
        if (const auto found = introduced->find(offer); found != introduced->end())
            found->second.emplace_back(mimeType);
    },
};

}  // namespace

DataDevice::DataDevice(WaylandConnection& connection) {
    device = getDataDevice(connection.protocol(), connection.manager(), connection.seat());
    if (!device) throw WaylandError("cannot create a data-control device");
    static const DeviceListener listener = {dataOffer, selectionChanged, finishedEvent,
                                            primarySelection};
    wl_proxy_add_listener(
        device, reinterpret_cast<void (**)(void)>(const_cast<DeviceListener*>(&listener)), this);
}

DataDevice::~DataDevice() {
    for (const auto& [offer, types] : introduced) destroyOffer(offer);
    if (current) destroyOffer(current->proxy);
    destroyDevice(device);
}

void DataDevice::dataOffer(void* data, wl_proxy*, wl_proxy* offer) {
    auto* self = static_cast<DataDevice*>(data);
    self->introduced[offer];
    wl_proxy_add_listener(
        offer, reinterpret_cast<void (**)(void)>(const_cast<OfferListener*>(&offerListener)),
        &self->introduced);
}

DataDevice::Offer DataDevice::take(wl_proxy* offer) {
    Offer taken{offer, {}};
    if (const auto found = introduced.find(offer); found != introduced.end()) {
        taken.types = std::move(found->second);
        introduced.erase(found);
    }
    return taken;
}

void DataDevice::selectionChanged(void* data, wl_proxy*, wl_proxy* offer) {
    auto* self = static_cast<DataDevice*>(data);
    if (self->current && self->current->proxy != offer) destroyOffer(self->current->proxy);
    self->current.reset();
    if (offer) self->current = self->take(offer);
    self->known = true;
}

void DataDevice::finishedEvent(void* data, wl_proxy*) {
    static_cast<DataDevice*>(data)->ended = true;
}

void DataDevice::primarySelection(void* data, wl_proxy*, wl_proxy* offer) {
    // Only the clipboard matters here; the primary selection's offers are let go.
    if (offer) destroyOffer(static_cast<DataDevice*>(data)->take(offer).proxy);
}

}  // namespace lumensnap::host
