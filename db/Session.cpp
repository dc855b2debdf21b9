/*
 * Holds the registered backends and picks one for a connection string by asking each in turn.
 */
#include "Session.h"

namespace db {

Session::Session(SessionOptions options) : options_(options) {}

void Session::Register(std::shared_ptr<Backend> backend) {
    backends_.push_back(std::move(backend));
}

void Session::ClearBackends() {
    backends_.clear();
}

std::shared_ptr<Backend> Session::BackendFor(const std::string& connect) const {
    // A backend that accepts every string hides those registered after it. The returned pointer
    // keeps its backend alive past ClearBackends().
    for (const auto& b : backends_)
        if (b->Accepts(connect)) return b;
    throw CommandError(Failure::NotSent, platform::errnum::Database,
                       "No database backend serves this connection string");
}

} // namespace db
