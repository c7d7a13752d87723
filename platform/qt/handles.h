// SPDX-License-Identifier: MIT
#pragma once
// What the opaque handles stand for in the Qt backend, and the 8-bit text
// conversions every Qt file needs.

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <string>

#include "platform/mfc.h"

/// An icon resource with all its images.
struct HICON__ {
    QIcon icon;
    QPixmap large;  ///< the 32 x 32 image DrawIcon paints
};

namespace afx_qt {

inline QWidget* widget(HWND window) {
    return reinterpret_cast<QWidget*>(window);
}
inline HWND handle(QWidget* widget) {
    return reinterpret_cast<HWND>(widget);
}

/// The widget property holding a control's id.
constexpr const char* kControlId = "dialogControlId";

inline QString from_8bit(const std::string& text) {
    return QString::fromLocal8Bit(text.c_str());
}
inline std::string to_8bit(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

}  // namespace afx_qt
