#include "Backend.h"

#include <Error.h>

namespace db {
namespace {

std::vector<std::shared_ptr<Backend>>& Registry() {
    static std::vector<std::shared_ptr<Backend>> backends;
    return backends;
}

} // namespace

void RegisterBackend(std::shared_ptr<Backend> backend) {
    Registry().push_back(std::move(backend));
}

void ClearBackends() {
    Registry().clear();
}

std::shared_ptr<Backend> BackendFor(const std::string& connect) {
    for (const auto& b : Registry())
        if (b->Accepts(connect)) return b;
    throw platform::Error(platform::errnum::Database,
                          "No database backend serves this connection string");
}

} // namespace db
