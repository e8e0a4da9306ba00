#include "gui/elided_path.h"

namespace quillo::gui {

namespace {

// A file name cut in the middle of what stands before its extension, which stays whole.
QString ElidedName(const QString& name, const QFontMetrics& metrics, int width) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    const int stemWidth = width - metrics.horizontalAdvance(extension);
    // A long "extension" is more likely part of the name.
    if (extension.isEmpty() || extension.size() > 8 ||
        stemWidth < metrics.horizontalAdvance(QStringLiteral("a\u2026a"))) {
        return metrics.elidedText(name, Qt::ElideMiddle, width);
    }
    return metrics.elidedText(name.left(dot), Qt::ElideMiddle, stemWidth) + extension;
}

}  // namespace

QString ElidedPath(const QString& path, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(path) <= width) {
        return path;
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    const int nameWidth = metrics.horizontalAdvance(name);
    // The folders need room for at least an ellipsis and the slash to say they are there.
    const QString folders = path.left(slash + 1);
    const int foldersWidth = width - nameWidth;
    if (slash < 0 || foldersWidth < metrics.horizontalAdvance(QStringLiteral("\u2026/"))) {
        return ElidedName(name, metrics, width);
    }
    return metrics.elidedText(folders, Qt::ElideMiddle, foldersWidth) + name;
}

}  // namespace quillo::gui
