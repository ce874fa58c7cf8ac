#pragma once
// Driving the real window as a user would and reading what it shows, for the
// viewer tests, the benchmarks and the screenshot harness. Controls are found
// by objectName; a missing control is a test failure, reported by the caller.
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>

class QObject;
class TViewer_Form;

namespace testsupport {

// "Смещение в DAT файле = <offset>", as Label1 shows a record's offset.
QString OffsetText(std::int64_t offset);

// The text of the window's label with this objectName (empty when there is none).
QString LabelText(const QObject &window, const QString &labelName);

// A left click on the button with this objectName, through the mouse events.
// False when there is no such button.
bool Click(const QObject &window, const QString &buttonName);

// A press of this mouse button on the progress bar PB1 at x, halfway down.
bool ClickBar(const QObject &window, int x, Qt::MouseButton button = Qt::LeftButton);

// The ways a user reaches a record: opening the archive, the buttons, a click
// on the bar, a playback tick.
enum class Reach { Opening, LRewBut, L1But, R1But, RRewBut, Bar, Tick };

// Whether an error met while showing a record reached this way appears in the
// error box: opening, LRewBut and the bar report it; the steps, RRewBut and
// playback drop it.
bool ReportsShowingError(Reach reach);

// True while either playback timer runs.
bool Playing(const QObject &window);

// Runs the event loop until playback has stopped, by itself or otherwise;
// false when it still runs after timeoutMs (a broken window must not hang).
bool WaitUntilStopped(const QObject &window, int timeoutMs = 60000);

// Lets the window settle: posted events, layouts and pending paints.
void Settle();

// Empty when the picture on screen is frame `frame` of a sample archive of
// plain frames (samplegen::FrameColour); else what is shown instead.
QString PictureProblem(const TViewer_Form &window, int frame);

} // namespace testsupport
