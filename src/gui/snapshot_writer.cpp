/*
 * Writes a snapshot of the current frame as up to four picture files, and reads which files the
 * program settings ask for. SaveSnapshot reads the choices and has PrepareFolder settle on a
 * folder, which may store the default folder back into the settings. It then writes each wanted
 * file through WritePicture in a fixed order and stops at the first failure. SmallSnapshot makes
 * the reduced picture that callers pass in as small. Problems reach the user only through the show
 * callback; when show is empty, no message is given.
 */
#include "gui/snapshot_writer.h"

#include <QImageWriter>
#include <QSaveFile>
#include <algorithm>

#include "gui/folder_checks.h"
#include "gui/quillo_application.h"
#include "profiles/output_naming.h"
#include "profiles/settings_keys.h"

namespace quillo::gui {

namespace {

namespace keys = profiles::settings;

QString FromPath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// The reason the picture could not be written; empty when it was.
QString WritePicture(const QString& path, const QImage& picture, const char* format, int quality) {
    // The temporary file stands in for the target until the picture is whole.
    QSaveFile file(path);
    // When opening fails, the target is left untouched and the file's own reason is returned.
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    QImageWriter writer(&file, format);
    // Only positive values set a quality; the BMP entries pass -1, so the writer keeps its
    // default.
    if (quality > 0) {
        writer.setQuality(quality);
    }
    if (!writer.write(picture)) {
        // Cancelling keeps the previous target and drops the partial temporary file.
        file.cancelWriting();
        return writer.errorString();
    }
    // Commit renames the finished temporary file over the target; only at this point is the
    // previous snapshot file replaced.
    if (!file.commit()) {
        return file.errorString();
    }
    return {};
}

// The stored folder, made when missing; the default folder (made and stored) when it cannot
// be. Empty when neither can be made.
std::filesystem::path PrepareFolder(const profiles::IniFile& settings,
                                    const MessageFunction& show) {
    // The default folder also serves as the value read when the key is missing, so a settings file
    // without the key goes straight to making that folder.
    const std::filesystem::path fallback = profiles::DefaultOutputFolder();
    const std::string stored =
        settings.ReadString(keys::Section, keys::SnapshotFolder, fallback.string());
    // A relative folder (a Windows "c:\korvana") would move with the working folder.
    if (std::filesystem::path(stored).is_absolute() && MakeFolder(stored)) {
        return stored;
    }
    if (show) {
        show({MessageIcon::Warning, QStringLiteral("Warning"),
              QStringLiteral("Cannot create output directory:") + QString::fromStdString(stored) +
                  QStringLiteral(".It will create default directory ") + FromPath(fallback) +
                  QStringLiteral("!")});
    }
    // The default folder is tried even when show is empty, so the caller can still get a folder
    // with no message given.
    if (!MakeFolder(fallback)) {
        if (show) {
            show({MessageIcon::Critical, QString::fromUtf8(ApplicationTitle),
                  QStringLiteral("Cannot create output directory:") + FromPath(fallback)});
        }
        return {};
    }
    // Only a default folder that was made is written back, so the next snapshot starts from it
    // instead of warning again.
    settings.WriteString(keys::Section, keys::SnapshotFolder, fallback.string());
    return fallback;
}

}  // namespace

SnapshotChoices ReadSnapshotChoices(const profiles::IniFile& settings) {
    // A flag is on only when the stored integer is exactly 1; any other stored number, such as 2,
    // turns it off.
    const auto on = [&settings](const char* key) {
        return settings.ReadInteger(keys::Section, key, keys::SnapDefault) == 1;
    };
    SnapshotChoices choices;
    choices.FullSize = on(keys::SnapFullSize);
    choices.SmallSize = on(keys::SnapSmallSize);
    choices.Bmp = on(keys::SnapBmp);
    choices.Jpg = on(keys::SnapJpg);
    // The clamp turns a stored 0 into 1 and 150 into 100.
    choices.JpegQuality = std::clamp(
        settings.ReadInteger(keys::Section, keys::JpegQuality, keys::JpegQualityDefault), 1, 100);
    return choices;
}

QImage SmallSnapshot(const QImage& full, const QSize& box) {
    if (full.isNull()) {
        return {};
    }
    // expandedTo keeps an empty box from giving a zero size. Example: a 1920 by 1080 frame in a
    // 640 by 480 box scales to 640 by 360. In a 4000 by 3000 box it scales up to 4000 by 2250, so
    // the test below drops it to 960 by 540.
    QSize size = full.size().scaled(box.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio);
    if (size.width() >= full.width() || size.height() >= full.height()) {
        size = full.size() / 2;
    }
    // Halving a frame 1 pixel on a side gives 0, which expandedTo raises back to 1.
    return full.scaled(size.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

SnapshotResult SaveSnapshot(const profiles::IniFile& settings, const QImage& full,
                            const QImage& small, const MessageFunction& show) {
    SnapshotResult result;
    // A null frame returns before the settings are read or any folder is made; Complete stays
    // false.
    if (full.isNull()) {
        return result;
    }
    const SnapshotChoices choices = ReadSnapshotChoices(settings);
    result.Folder = PrepareFolder(settings, show);
    // PrepareFolder has already reported why no folder could be made, and Written stays empty.
    if (result.Folder.empty()) {
        return result;
    }
    // The entries refer to the caller's images rather than copying them.
    struct File {
        bool wanted;
        const QImage& picture;
        const char* name;
        const char* format;
        int quality;
    };
    // The BMP pair comes before the JPEG pair. With only SmallSize and Jpg on, the loop writes
    // Snapshot_small.jpg alone.
    const File files[] = {
        {choices.FullSize && choices.Bmp, full, "Snapshot_full.bmp", "bmp", -1},
        {choices.SmallSize && choices.Bmp, small, "Snapshot_small.bmp", "bmp", -1},
        {choices.FullSize && choices.Jpg, full, "Snapshot_full.jpg", "jpg", choices.JpegQuality},
        {choices.SmallSize && choices.Jpg, small, "Snapshot_small.jpg", "jpg", choices.JpegQuality},
    };
    for (const File& file : files) {
        if (!file.wanted) {
            continue;
        }
        const std::filesystem::path path = result.Folder / file.name;
        const QString reason =
            WritePicture(FromPath(path), file.picture, file.format, file.quality);
        if (!reason.isEmpty()) {
            if (show) {
                show({MessageIcon::Critical, QString::fromUtf8(ApplicationTitle),
                      QStringLiteral("Cannot create file \"%1\". %2").arg(FromPath(path), reason)});
            }
            // The first failed file ends the loop. Files already written stay listed in Written,
            // and Complete stays false.
            return result;
        }
        result.Written.push_back(path);
    }
    // Reached when every wanted file was written, including when no file was wanted.
    result.Complete = true;
    return result;
}

}  // namespace quillo::gui
