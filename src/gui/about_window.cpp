/*
 * Builds two dialogs: the About box, with the application icon, an enlarged bold heading, the
 * product lines and an OK button, and the user-guide window. HelpWindow::LoadGuide reads the
 * guide's markdown from the data folders, and the caller passes that text to the HelpWindow
 * constructor. The constructor renders the text in a GuideBrowser whose search path is the guide's
 * own folder, so relative picture names resolve. GuideBrowser narrows pictures wider than the text
 * column, keeping their shape, once after the markdown is set and again on every resize.
 */
#include "gui/about_window.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "gui/data_files.h"
#include "gui/skin.h"
#include "quillo/version.h"

namespace quillo::gui {

AboutWindow::AboutWindow(const QString& title, const QString& versionText, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("AboutWindow"));
    setWindowTitle(QStringLiteral("About ") + title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 14);
    layout->setSpacing(14);

    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    auto* picture = new QLabel(this);
    picture->setPixmap(ApplicationIcon().pixmap(72, 72));
    picture->setAlignment(Qt::AlignTop);
    top->addWidget(picture);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto* heading = new QLabel(title + versionText, this);
    heading->setObjectName(QStringLiteral("lblAboutTitle"));
    QFont big = heading->font();
    // The heading is 1.4 times the label's default point size, and bold.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    heading->setFont(big);
    texts->addWidget(heading);
    // %1 is the title passed in and %2 is the compiled-in VersionString, so the heading's
    // versionText and this line can differ.
    auto* product =
        new QLabel(QStringLiteral("%1 %2\nA batch converter for video and audio files.\n"
                                  "Conversion and preview by the FFmpeg libraries and SDL.")
                       .arg(title, QString::fromUtf8(VersionString)),
                   this);
    product->setObjectName(QStringLiteral("lblProduct"));
    product->setWordWrap(true);
    texts->addWidget(product);
    texts->addStretch(1);
    // A stretch factor of 1 lets the text column take all the width beside the icon, and the
    // stretch added above keeps the lines at its top.
    top->addLayout(texts, 1);
    layout->addLayout(top);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOk"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // The layout's preferred size, widened to at least 420; a zero height never raises the hint's
    // height, so a hint of 380x160 gives a fixed 420x160.
    setFixedSize(sizeHint().expandedTo(QSize(420, 0)));
}

// Returns false when the file is not found, cannot be opened, or reads as empty text; in the last
// case markdown has already been overwritten with that empty text.
bool HelpWindow::LoadGuide(QString& markdown) {
    const auto path = FindDataFile("user-guide.md");
    if (path.empty()) {
        return false;
    }
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    markdown = QString::fromUtf8(file.readAll());
    return !markdown.isEmpty();
}

namespace {

// The guide's text, with every picture no wider than the text: a picture of a window is
// shrunk, its shape kept, to the width the window leaves, and grows back with it.
class GuideBrowser : public QTextBrowser {
public:
    explicit GuideBrowser(QWidget* parent) : QTextBrowser(parent) {}

    // Room example: viewport 600 and margin 14 give 600 - 28 - 8 = 564, so an 800x600 picture
    // becomes 564x423 and a 300-wide one stays 300. The natural width caps the result, so pictures
    // grow back to it when the window widens.
    void FitPictures() {
        const int room = viewport()->width() - 2 * static_cast<int>(document()->documentMargin()) -
                         8;  // the list indents and the scroll bar's edge
        // Before the viewport has a usable width, nothing is changed.
        if (room <= 0) {
            return;
        }
        struct Change {
            int start;
            int length;
            QTextImageFormat format;
        };
        // Edits are gathered first and applied after the walk, so the block and fragment iteration
        // never runs over a document being reformatted.
        std::vector<Change> changes;
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            for (auto part = block.begin(); !part.atEnd(); ++part) {
                const QTextFragment fragment = part.fragment();
                if (!fragment.charFormat().isImageFormat()) {
                    continue;
                }
                QTextImageFormat format = fragment.charFormat().toImageFormat();
                const QSize natural = NaturalSize(format.name());
                // A picture that fails to load or decode has an empty size and keeps its format.
                if (natural.isEmpty()) {
                    continue;
                }
                const int width = std::min(natural.width(), room);
                // Pictures already at the target width are skipped, so repeated resizes to the
                // same width make no edits.
                if (static_cast<int>(format.width()) == width) {
                    continue;
                }
                format.setWidth(width);
                // The height is scaled by the same factor as the width, which keeps the aspect
                // ratio.
                format.setHeight(static_cast<double>(natural.height()) * width / natural.width());
                changes.push_back({fragment.position(), fragment.length(), format});
            }
        }
        for (const Change& change : changes) {
            // The cursor selects exactly the picture fragment's characters so that only its format
            // is replaced.
            QTextCursor cursor(document());
            cursor.setPosition(change.start);
            cursor.setPosition(change.start + change.length, QTextCursor::KeepAnchor);
            cursor.setCharFormat(change.format);
        }
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        // The base handler runs first, so the viewport already has its new width when the pictures
        // are refitted.
        QTextBrowser::resizeEvent(event);
        FitPictures();
    }

private:
    // The resource comes through the browser's search paths and may arrive as a QImage, a QPixmap
    // or raw bytes; bytes that do not decode give a null image with an empty size.
    QSize NaturalSize(const QString& name) {
        const QVariant picture = loadResource(QTextDocument::ImageResource, QUrl(name));
        if (picture.canConvert<QImage>()) {
            return picture.value<QImage>().size();
        }
        if (picture.canConvert<QPixmap>()) {
            return picture.value<QPixmap>().size();
        }
        return QImage::fromData(picture.toByteArray()).size();
    }
};

}  // namespace

HelpWindow::HelpWindow(const QString& markdown, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HelpWindow"));
    // The program's name follows on its own in the title bar.
    setWindowTitle(QStringLiteral("User guide"));
    resize(640, 560);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* text = new GuideBrowser(this);
    text->setObjectName(QStringLiteral("txtGuide"));
    // Links in the guide open in the system's browser rather than inside the dialog.
    text->setOpenExternalLinks(true);
    text->document()->setDocumentMargin(14);
    // The guide's pictures lie beside it.
    const auto guide = FindDataFile("user-guide.md");
    if (!guide.empty()) {
        // The search path has to be set before setMarkdown so that the pictures' relative names
        // resolve when the document loads them.
        text->setSearchPaths({QString::fromStdString(guide.parent_path().string())});
    }
    text->setMarkdown(markdown);
    // If the browser has no usable width yet, this pass changes nothing, and resizeEvent fits the
    // pictures once it is laid out.
    text->FitPictures();
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button emits rejected, which closes the dialog.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

}  // namespace quillo::gui
