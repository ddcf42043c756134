#include "lib_base/byte_size.hpp"

namespace lib_base {

std::string byte_size_text(uint64_t bytes) {
    constexpr uint64_t kKiB = 1024;
    if (bytes != 0) {
        if (bytes % (kKiB * kKiB * kKiB) == 0) {
            return std::to_string(bytes / (kKiB * kKiB * kKiB)) + " GiB";
        }
        if (bytes % (kKiB * kKiB) == 0) {
            return std::to_string(bytes / (kKiB * kKiB)) + " MiB";
        }
        if (bytes % kKiB == 0) {
            return std::to_string(bytes / kKiB) + " KiB";
        }
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace lib_base
