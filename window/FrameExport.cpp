// Frame export: writes the compressed bytes of the last frame loaded, as they
// came from the data file, to a file chosen in SPD1.
#include "core/SafeFileWrite.h"
#include "window/Unit1.h"
#include "window/dialogs/ErrorBox.h"
#include "window/dialogs/FileDialogs.h"

#include <cstdint>
#include <span>

void TViewer_Form::JPEGSaveMenuClick()
{
    Reported(this, [this] {
        // The archive files must never be written, whatever name leads to them.
        const std::vector<int> archiveFiles = State_.Archive().Descriptors();
        const QString fullName = RunFileDialog(*SPD1, State_.ExeDir, archiveFiles);
        if (fullName.isEmpty())
            return;
        // Before any frame has been loaded the bytes are empty and the file is created empty.
        const std::span<const std::uint8_t> bytes =
            State_.JpegImage ? State_.JpegImage->Bytes() : std::span<const std::uint8_t>();
        WriteWholeFile(fullName, bytes, archiveFiles);
    });
}
