#include "SaveDialog.h"

#include "JpegPreviewPane.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QStringList>

namespace
{

// Kept on the dialog itself, so the name lives exactly as long as the dialog.
constexpr const char *kLastChosenProperty = "lastChosenFullName";

} // namespace

void ConfigureSaveDialog(QFileDialog &dialog)
{
    // Qt's own dialog: the preview pane needs its layout, and it looks the same everywhere.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setNameFilter(QStringLiteral("JPEG Image File (*.jpg)"));
    dialog.setDefaultSuffix(QStringLiteral("JPG"));
    // Files saved with the default suffix end in ".JPG"; they must still be listed.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    dialog.setSizeGripEnabled(true);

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

QString RunSaveDialog(QFileDialog &dialog, const QString &folder)
{
    dialog.setDirectory(folder);
    if (auto *preview = dialog.findChild<JpegPreviewPane *>(QString::fromLatin1(kSavePreviewName)))
        preview->ShowFile({}); // nothing is selected in the folder just shown
    // selectFile() would move the dialog to the remembered file's folder, so
    // the full name goes straight into the name box, where a typed full name
    // is accepted as it stands.
    const QString last = dialog.property(kLastChosenProperty).toString();
    if (auto *nameBox = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
        nameBox->setText(last);
        // Setting the text also selects that file in the list; a selection
        // outlives later typing and would win over the name typed, so drop it.
        if (auto *list = dialog.findChild<QAbstractItemView *>(QStringLiteral("listView")))
            list->clearSelection();
    } else if (!last.isEmpty()) {
        dialog.selectFile(last);
    }

    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return {};
    dialog.setProperty(kLastChosenProperty, chosen.first());
    return chosen.first();
}
