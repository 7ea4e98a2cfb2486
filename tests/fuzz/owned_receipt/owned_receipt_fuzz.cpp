// "install.json" decodes to an OwnedReceipt or fails with the JSON library's own error; the
// receipt the installer would write for a decoded one decodes to the same fields.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "installer/core/owned_receipt.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumensnap::installer;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    OwnedReceipt receipt;
    try {
        receipt = decodeReceipt(text);
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    const OwnedReceipt copy = decodeReceipt(encodeReceipt(receipt));
    if (copy.format != receipt.format || copy.hostSHA256 != receipt.hostSHA256 ||
        copy.manifestSHA256 != receipt.manifestSHA256 || copy.extensionID != receipt.extensionID ||
        copy.version != receipt.version)
        std::abort();
    return 0;
}
