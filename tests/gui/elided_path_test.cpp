/*
 * Checks ElidedPath against the application font in four table-driven cases. A path that fits
 * comes back unchanged. One that is too wide loses characters from its folders while the file name
 * stays whole. When even the name alone is too wide, the name is cut in its middle and keeps its
 * extension. Each case checks the shown text's width, how it starts and ends, and whether it holds
 * the ellipsis.
 */
#include <QApplication>
#include <QFontMetrics>

#include "gui/elided_path.h"
#include "gui_test_support.h"

namespace quillo::gui::testing {
namespace {

// The single horizontal ellipsis character; the shown text holds it exactly when eliding happened.
const QString Ellipsis = QStringLiteral("\u2026");

TEST(ElidedPath, TheFileNameStaysWholeWhileTheFoldersGiveWay) {
    const QFontMetrics metrics(QApplication::font());
    const QString folders = QStringLiteral("/home/someone/videos/holiday/2010/summer/");
    const QString name = QStringLiteral("beach_day_one.mp4");
    const QString path = folders + name;
    // Widths are taken with the same metrics ElidedPath gets, so each case's width is set against
    // what the whole path and the bare name really take.
    const int whole = metrics.horizontalAdvance(path);
    const int nameOnly = metrics.horizontalAdvance(name);
    const struct {
        const char* why;
        QString path;
        int width;
        QString start;  // what the shown text starts with
        QString end;    // and ends with
        bool elided;
    } cases[] = {
        {"fits", path, whole, path, path, false},
        {"folders cut in their middle", path, nameOnly + whole / 4, QStringLiteral("/h"),
         QStringLiteral("/") + name, true},
        {"no room for the folders: the name alone, cut in its middle", path, nameOnly - 10,
         QStringLiteral("be"), QStringLiteral(".mp4"), true},
        {"a name without folders keeps its extension", name, nameOnly / 2, QStringLiteral("b"),
         QStringLiteral(".mp4"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const QString shown = ElidedPath(c.path, metrics, c.width);
        EXPECT_LE(metrics.horizontalAdvance(shown), c.width) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(c.start)) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(c.end)) << shown.toStdString();
        EXPECT_EQ(shown.contains(Ellipsis), c.elided) << shown.toStdString();
    }
}

}  // namespace
}  // namespace quillo::gui::testing
