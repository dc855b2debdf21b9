#pragma once

#include <QColor>
#include <QVariant>
#include <QWidget>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform {

// Colours travel as 32-bit RGB values: red in the lowest byte, then green, then blue.
constexpr std::int32_t RGB(int r, int g, int b) {
    return r | (g << 8) | (b << 16);
}
QColor ToQColor(std::int32_t rgb);
std::int32_t FromQColor(const QColor& c);

// Typed access to what the board's own code changes on its controls.
void SetBackColor(QWidget* control, std::int32_t rgb);
void SetForeColor(QWidget* control, std::int32_t rgb);
std::int32_t BackColor(const QWidget* control);
std::int32_t ForeColor(const QWidget* control);
// The tag: a text that a control carries for the program's own use.
void SetTag(QWidget* control, const QString& tag);
QString Tag(const QWidget* control);

// Places a control by its twips rectangle, relative to a client area that starts at the given
// pixel offset inside its parent.
void PlaceTwips(QWidget* control, int left, int top, int width, int height, int originPixels = 0);

// Reads and sets a control's property by name ("Caption", "Tag", "Font", "FontBold",
// "FontSize", "ForeColor", "BackColor"), for code that takes a control generically. A control
// without the property raises platform::Error 438.
void SetControlProperty(QWidget* control, std::string_view name, const QVariant& value);
QVariant ControlProperty(const QWidget* control, std::string_view name);

// An indexed family of controls, indexed from 0.
template <class T> class ControlArray {
  public:
    void Add(T* control) { items_.push_back(control); }
    int LBound() const { return 0; }
    int UBound() const { return static_cast<int>(items_.size()) - 1; }
    T* operator()(int index) const { return items_.at(static_cast<std::size_t>(index)); }

  private:
    std::vector<T*> items_;
};

} // namespace platform
