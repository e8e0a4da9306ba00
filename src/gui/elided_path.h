#pragma once

#include <QFontMetrics>
#include <QString>

namespace quillo::gui {

// path as it fits in width pixels of metrics' font: whole when it fits; else the folders cut
// in their middle ("/home/…/holiday/") and the file name whole; a name too long even alone is
// cut in its middle, so that its start and its extension stay.
QString ElidedPath(const QString& path, const QFontMetrics& metrics, int width);

}  // namespace quillo::gui
