#include "Backend.h"

#include <Error.h>

#include <algorithm>

namespace db {
namespace {

std::vector<std::shared_ptr<Backend>>& Registry() {
    static std::vector<std::shared_ptr<Backend>> backends;
    return backends;
}

} // namespace

const char* FailureName(Failure failure) {
    switch (failure) {
    case Failure::NotSent:
        return "not sent";
    case Failure::Failed:
        return "failed";
    case Failure::InDoubt:
        return "in doubt";
    }
    return "?";
}

int Target::SecondsLeft() const {
    if (deadline == std::chrono::steady_clock::time_point::max()) return 0;
    const auto left = std::chrono::ceil<std::chrono::seconds>(deadline -
                                                               std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::chrono::seconds::rep>(left.count(), 1, 1 << 20));
}

void RegisterBackend(std::shared_ptr<Backend> backend) {
    Registry().push_back(std::move(backend));
}

void ClearBackends() {
    Registry().clear();
}

std::shared_ptr<Backend> BackendFor(const std::string& connect) {
    for (const auto& b : Registry())
        if (b->Accepts(connect)) return b;
    throw CommandError(Failure::NotSent, platform::errnum::Database,
                       "No database backend serves this connection string");
}

} // namespace db
