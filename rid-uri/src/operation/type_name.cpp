#include "rid_uri/operation/type_name.hpp"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace rid_uri::operation {
namespace {

struct Registry {
    std::shared_mutex mutex;
    std::unordered_map<std::type_index, OperationTypeNamer> namers;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

void register_operation_type_name(std::type_index kind, OperationTypeNamer namer) {
    Registry& r = registry();
    std::unique_lock lock(r.mutex);
    r.namers.insert_or_assign(kind, namer);
}

std::optional<std::string_view> operation_type_name(const OperationNode& node) {
    OperationTypeNamer namer = nullptr;
    {
        Registry& r = registry();
        std::shared_lock lock(r.mutex);
        const auto it = r.namers.find(node.type_id());
        if (it == r.namers.end())
            return std::nullopt;
        namer = it->second;
    }
    return namer != nullptr ? namer(node) : std::nullopt;
}

}  // namespace rid_uri::operation
