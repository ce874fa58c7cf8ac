#include "SaveDialog.h"

#include "FileDialogs.h"
#include "JpegPreviewPane.h"

#include <QFileDialog>
#include <QGridLayout>

void ConfigureSaveDialog(QFileDialog &dialog)
{
    // Files saved with the default suffix end in ".JPG"; the filter lists them too.
    SetUpSaveDialog(dialog, QStringLiteral("JPEG Image File (*.jpg)"), QStringLiteral("JPG"));

    auto *preview = new JpegPreviewPane(&dialog);
    preview->setObjectName(QString::fromLatin1(kSavePreviewName));
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
        // A column of its own beside the file list (row 1 holds the list).
        const int column = grid->columnCount();
        grid->addWidget(preview, 1, column);
        grid->setColumnStretch(column, 0);
    } else {
        preview->hide(); // a layout we do not know: no preview rather than a misplaced one
    }
    QObject::connect(&dialog, &QFileDialog::currentChanged, preview, &JpegPreviewPane::ShowFile);
    QObject::connect(&dialog, &QFileDialog::directoryEntered, preview, [preview] { preview->ShowFile({}); });
}
