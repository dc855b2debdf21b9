/*
 * Translates colour numbers, twips and property names into Qt calls on a widget. Nothing is kept
 * here: the values live in the widget's own palette, font, text and dynamic properties, and the
 * getters read them from there. Colours and tags set by name go through the same typed functions
 * as direct calls, once the QVariant is converted. A name or control that does not fit ends in a
 * thrown Error.
 */
#include "Controls.h"

#include "Error.h"
#include "Twips.h"

#include <QAbstractButton>
#include <QLabel>

namespace platform {

QColor ToQColor(std::int32_t rgb) {
    // The lowest byte is red: 0x00FF8000 gives red 0, green 128 and blue 255. The masks drop the
    // top byte.
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

std::int32_t FromQColor(const QColor& c) {
    return RGB(c.red(), c.green(), c.blue());
}

void SetBackColor(QWidget* control, std::int32_t rgb) {
    // Without this a child widget lets its parent's background show through, whatever its palette
    // says.
    control->setAutoFillBackground(true);
    QPalette pal = control->palette();
    // BackColor reads this role, so it is set even where the control fills from another.
    pal.setColor(QPalette::Window, ToQColor(rgb));
    // Buttons (a check box) fill their background from another role than Window.
    pal.setColor(control->backgroundRole(), ToQColor(rgb));
    control->setPalette(pal);
}

void SetForeColor(QWidget* control, std::int32_t rgb) {
    QPalette pal = control->palette();
    pal.setColor(QPalette::WindowText, ToQColor(rgb));
    control->setPalette(pal);
}

std::int32_t BackColor(const QWidget* control) {
    return FromQColor(control->palette().color(QPalette::Window));
}

std::int32_t ForeColor(const QWidget* control) {
    return FromQColor(control->palette().color(QPalette::WindowText));
}

void SetTag(QWidget* control, const QString& tag) {
    control->setProperty("Tag", tag);
}

QString Tag(const QWidget* control) {
    return control->property("Tag").toString();
}

void PlaceTwips(QWidget* control, int left, int top, int width, int height, int originPixels) {
    // The origin shifts the position only; width and height are converted without it.
    control->setGeometry(originPixels + ToPixels(left), originPixels + ToPixels(top),
                         ToPixels(width), ToPixels(height));
}

namespace {

// Never returns, which lets ControlProperty end on this call without a value.
[[noreturn]] void NoSuchProperty(std::string_view name) {
    throw Error(errnum::NoSuchProperty,
                "Object doesn't support this property or method: " + std::string(name));
}

void SetCaption(QWidget* control, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(control)) return label->setText(text);
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->setText(text);
    NoSuchProperty("Caption");
}

std::int32_t ColorValue(const QVariant& value) {
    bool ok = false;
    const int rgb = value.toInt(&ok);
    // Text that reads as a whole number passes: "255" is taken as a colour, "red" is refused.
    if (!ok) throw Error(errnum::TypeMismatch, "Type mismatch");
    return rgb;
}

} // namespace

void SetControlProperty(QWidget* control, std::string_view name, const QVariant& value) {
    if (name == "Caption") return SetCaption(control, value.toString());
    if (name == "Tag") return SetTag(control, value.toString());
    // A copy to change: the three font names reach setFont at the end, which keeps the font's
    // other attributes. Every other name returns or throws before that.
    QFont font = control->font();
    if (name == "Font") {
        font.setFamily(value.toString());
    } else if (name == "FontBold") {
        font.setBold(value.toBool());
    } else if (name == "FontSize") {
        font.setPointSize(value.toInt());
    } else if (name == "ForeColor") {
        return SetForeColor(control, ColorValue(value));
    } else if (name == "BackColor") {
        return SetBackColor(control, ColorValue(value));
    } else {
        NoSuchProperty(name);
    }
    control->setFont(font);
}

QVariant ControlProperty(const QWidget* control, std::string_view name) {
    if (name == "Caption") {
        if (auto* label = qobject_cast<const QLabel*>(control)) return label->text();
        if (auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
        NoSuchProperty(name);
    }
    if (name == "Tag") return Tag(control);
    if (name == "Font") return control->font().family();
    if (name == "FontBold") return control->font().bold();
    // Qt gives -1 here when the font was sized in pixels.
    if (name == "FontSize") return control->font().pointSize();
    if (name == "ForeColor") return ForeColor(control);
    if (name == "BackColor") return BackColor(control);
    NoSuchProperty(name);
}

} // namespace platform
