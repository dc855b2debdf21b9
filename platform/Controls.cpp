/*
 * Reads and writes a widget's properties by name, with values passed as QVariant.
 * SetControlProperty picks a branch by the exact, case-sensitive name and hands captions and
 * colours to helpers; font changes go through one shared copy of the widget's font.
 * ControlProperty is the reading side and takes the same names. A name neither knows, or a caption
 * on a widget that is neither label nor button, ends in NoSuchProperty, which throws.
 */
#include "Controls.h"

#include "Error.h"

#include <QAbstractButton>
#include <QLabel>

namespace platform {

// Red is in the lowest byte: 0x0000FF (255) gives pure red, and 0xFF0000 gives pure blue.
QColor ToQColor(std::int32_t rgb) {
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

std::int32_t FromQColor(const QColor& c) {
    return RGB(c.red(), c.green(), c.blue());
}

namespace {

[[noreturn]] void NoSuchProperty(std::string_view name) {
    throw Error(errnum::NoSuchProperty,
                "Object doesn't support this property or method: " + std::string(name));
}

void SetCaption(QWidget* control, const QString& text) {
    if (auto* label = qobject_cast<QLabel*>(control)) return label->setText(text);
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->setText(text);
    NoSuchProperty("Caption");
}

// The number is checked before the palette is touched, so text such as "red" throws and leaves the
// old colour.
void SetColor(QWidget* control, QPalette::ColorRole role, const QVariant& value) {
    bool ok = false;
    const int rgb = value.toInt(&ok);
    if (!ok) throw Error(errnum::TypeMismatch, "Type mismatch");
    QPalette pal = control->palette();
    pal.setColor(role, ToQColor(rgb));
    control->setPalette(pal);
}

} // namespace

void SetControlProperty(QWidget* control, std::string_view name, const QVariant& value) {
    if (name == "Caption") return SetCaption(control, value.toString());
    if (name == "Tag") {
        control->setProperty("Tag", value.toString());
        return;
    }
    // A changed copy takes effect only through setFont at the end; the colour branches return
    // before it.
    QFont font = control->font();
    if (name == "Font") {
        font.setFamily(value.toString());
    } else if (name == "FontBold") {
        font.setBold(value.toBool());
    } else if (name == "FontSize") {
        font.setPointSize(value.toInt());
    } else if (name == "ForeColor") {
        return SetColor(control, QPalette::WindowText, value);
    } else if (name == "BackColor") {
        // A plain child widget does not paint its Window colour unless this is on.
        control->setAutoFillBackground(true);
        return SetColor(control, QPalette::Window, value);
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
    if (name == "Tag") return control->property("Tag").toString();
    if (name == "Font") return control->font().family();
    if (name == "FontBold") return control->font().bold();
    // Qt gives -1 here when the font's size was set in pixels.
    if (name == "FontSize") return control->font().pointSize();
    if (name == "ForeColor") return FromQColor(control->palette().color(QPalette::WindowText));
    if (name == "BackColor") return FromQColor(control->palette().color(QPalette::Window));
    NoSuchProperty(name);
}

} // namespace platform
