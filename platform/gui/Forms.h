#pragma once

#include <QWidget>

namespace platform {

// The program's loaded windows. A form is loaded from its first showing until it is
// unloaded; the process has nothing left to do once none is loaded.
namespace Forms {
void Load(QWidget* form);
void Unload(QWidget* form);
bool IsLoaded(const QWidget* form);
int Count();
} // namespace Forms

} // namespace platform
