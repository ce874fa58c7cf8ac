#include "window/dialogs/SaveDialog.h"

#include "window/dialogs/FileDialogs.h"
#include "window/dialogs/JpegPreviewPane.h"

#include <QFileDialog>
#include <QSplitter>

void ConfigureSaveDialog(QFileDialog &dialog)
{
    // Files saved with the default suffix end in ".JPG"; the filter lists them too.
    SetUpSaveDialog(dialog, QStringLiteral("JPEG Image File (*.jpg)"), QStringLiteral("JPG"));

    auto *preview = new JpegPreviewPane(&dialog);
    preview->setObjectName(QString::fromLatin1(kSavePreviewName));
    if (auto *splitter = dialog.findChild<QSplitter *>(QStringLiteral("splitter"))) {
        // Beside the file list, in the splitter that holds it, so the folder box
        // above keeps the dialog's whole width; the user can move the border.
        splitter->addWidget(preview);
        const int place = splitter->indexOf(preview);
        splitter->setCollapsible(place, false);
        splitter->setStretchFactor(place, 0);
    } else {
        preview->hide(); // a layout we do not know: no preview rather than a misplaced one
    }
    QObject::connect(&dialog, &QFileDialog::currentChanged, preview, &JpegPreviewPane::ShowFile);
    QObject::connect(&dialog, &QFileDialog::directoryEntered, preview, [preview] { preview->ShowFile({}); });
}
