/*
 * Keeps one process-wide list of weak pointers to the loaded windows. Each access goes through
 * Loaded, which first drops windows already destroyed, so a form deleted without Unload is not
 * counted and loading twice adds nothing.
 */
#include "Forms.h"

#include <QPointer>
#include <vector>

namespace platform::Forms {
namespace {
std::vector<QPointer<QWidget>>& Loaded() {
    static std::vector<QPointer<QWidget>> forms;
    std::erase_if(forms, [](const QPointer<QWidget>& p) { return p.isNull(); });
    return forms;
}
} // namespace

void Load(QWidget* form) {
    if (!IsLoaded(form)) Loaded().emplace_back(form);
}

void Unload(QWidget* form) {
    std::erase_if(Loaded(), [form](const QPointer<QWidget>& p) { return p == form; });
}

bool IsLoaded(const QWidget* form) {
    for (const auto& p : Loaded())
        if (p == form) return true;
    return false;
}

int Count() {
    return static_cast<int>(Loaded().size());
}

} // namespace platform::Forms
