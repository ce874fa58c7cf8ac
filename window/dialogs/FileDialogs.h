#pragma once
// Every file dialog of the window is set up and run here, so that all of them
// start in the folder they are given, offer the full name last chosen in them
// during this run, fit the screen, leave nothing on screen or on disk behind
// them, and never let the user delete or rename a file the program holds open.
#include <QSize>
#include <QString>

#include <span>

class QFileDialog;
class QScreen;

// Qt's file dialogs keep their history, last folder and view in a settings
// file of their own; the program keeps nothing between runs, so that file is
// neither read nor written. Call before the first file dialog is created.
void KeepNoFileDialogSettings();

// Opening an existing file (a typed name of a missing file is returned too;
// opening it then fails). The default suffix is added to a name typed without one.
void SetUpOpenDialog(QFileDialog &dialog, const QString &nameFilter, const QString &defaultSuffix);
// Saving a file: as opening, and asks before an existing file is replaced.
void SetUpSaveDialog(QFileDialog &dialog, const QString &nameFilter, const QString &defaultSuffix);
// Choosing a folder.
void SetUpFolderDialog(QFileDialog &dialog);

// The size a dialog opens at: large enough for a deep folder's whole path,
// the file list's columns and a preview beside them, within the screen's free area.
inline constexpr QSize kFileDialogSize{860, 540};
QSize FileDialogSize(const QScreen *screen);

// True when deleting or renaming path would delete or rename one of the open
// files (negative descriptors are skipped): path is that file, by whatever name
// or link, or a folder that holds it at any depth. False for a missing path.
bool LeadsToOpenFile(const QString &path, std::span<const int> openFiles);

// Runs the dialog in folder with the full name last chosen in it offered in
// its name box (nothing at first). While it runs, no file in openFiles can be
// deleted or renamed from it. Returns the accepted full name (with the default
// suffix added to a name typed without one), or an empty string on cancel.
QString RunFileDialog(QFileDialog &dialog, const QString &folder, std::span<const int> openFiles);

// Makes fullName the name the dialog offers next time, as if it had been
// chosen there (for files opened by other ways than the dialog).
void OfferNameNextTime(QFileDialog &dialog, const QString &fullName);
