/*
 * Reads five DMI attributes from sysfs below a given root; one that yields nothing becomes an
 * empty text, so the caller gets no separate error.
 */
#include "platform/FirmwareTexts.h"

#include "platform/SysfsAttribute.h"

namespace platform {

FirmwareTexts ReadFirmwareTexts(const std::filesystem::path& root) {
    const std::filesystem::path dmi = root / "sys/class/dmi/id";
    const auto text = [&dmi](const char* attribute) {
        return ReadAttribute(dmi / attribute).value_or(std::string());
    };
    return FirmwareTexts{text("bios_date"), text("bios_version"), text("board_name"),
                         text("product_name"), text("product_version")};
}

}  // namespace platform
