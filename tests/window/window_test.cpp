// The window as it starts: controls, places, fonts, states, dialogs, timers,
// the glyph buttons and the picture control.
#include "testing/TestSupport.h"
#include "window/Beep.h"
#include "window/Unit1.h"
#include "window/widgets/ButtonGlyphs.h"
#include "window/widgets/PictureWidget.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

using testsupport::Find;

namespace {

// The order is left to right as on the panel: controlPlaces_data works out each button's x from
// its index here, so StopBut at index 3 is expected at 6 + 34 * 3 = 108. Reordering the list
// breaks that test.
const QStringList kButtons = {QStringLiteral("LRewBut"), QStringLiteral("L1But"),   QStringLiteral("LRevBut"),
                              QStringLiteral("StopBut"), QStringLiteral("RRevBut"), QStringLiteral("R1But"),
                              QStringLiteral("RRewBut")};

// An archive of plain frames of one size.
samplegen::ArchiveOptions Plain(int frames, int width, int height)
{
    // Fields not set here keep the defaults of ArchiveOptions, so a test that needs other inputs,
    // damage or content has to build its own options.
    samplegen::ArchiveOptions options;
    options.frames = frames;
    options.width = width;
    options.height = height;
    return options;
}

// The top byte is masked off on both sides, so alpha plays no part and a colour given without
// alpha still matches an opaque pixel. Each comparison adds 0 or 1 to the count.
int CountColour(const QImage &image, QRgb colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    return count;
}

// Unites a 1 x 1 rectangle for each matching pixel. The null rectangle it starts from adds nothing
// to a union, so matches at (3, 2) and (7, 5) give QRect(3, 2, 5, 4), and no match at all gives
// back a null rectangle.
QRect BoundsOf(const QImage &image, QRgb colour)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Measures the shape in the glyph's own grid through GlyphCovers, without painting anything. That
// makes it a reference for glyphButtonLooks, which compares it with the bounds found on a grab of
// the button.
QRect GlyphBounds(Glyph glyph)
{
    QRect bounds;
    for (int y = 0; y < kGlyphHeight; ++y)
        for (int x = 0; x < kGlyphWidth; ++x)
            if (GlyphCovers(glyph, x, y))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Counts the covered cells of the grid. Since the glyph is drawn one pixel to a cell without
// smoothing, this is also the exact number of black or green pixels that glyphButtonLooks expects
// on the button.
int GlyphArea(Glyph glyph)
{
    int area = 0;
    for (int y = 0; y < kGlyphHeight; ++y)
        for (int x = 0; x < kGlyphWidth; ++x)
            area += GlyphCovers(glyph, x, y);
    return area;
}

} // namespace

// Qt Test runs the private slots in the order declared; a slot ending in _data supplies the rows
// for the slot of the same name without the suffix. The class has no fields, and a test that needs
// a window builds its own, so no test depends on what an earlier one did.
class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void everyControlIsThere();
    void controlKinds_data();
    void controlKinds();
    void startState();
    void windowSizeAndPanels();
    void controlPlaces_data();
    void controlPlaces();
    void fonts_data();
    void fonts();
    void buttonHintsAreNotTooltips_data();
    void buttonHintsAreNotTooltips();
    void openDialogs_data();
    void openDialogs();
    void openDialogFiltersIgnoreLetterCase();
    void timers();
    void playbackTicksUntilTheEnd_data();
    void playbackTicksUntilTheEnd();
    void glyphShapes_data();
    void glyphShapes();
    void glyphButtonLooks();
    void barPressesReachTheirHandler_data();
    void barPressesReachTheirHandler();
    void fieldKeysPassTheKeyFilter();
    void pictureStretchesWithoutSmoothing();
    void emptyPicturePaintsBackground();
    void framesReusePictureStorage();
};

void WindowTest::everyControlIsThere()
{
    TViewer_Form window;
    QCOMPARE(window.objectName(), QStringLiteral("Viewer_Form"));
    // These are object names, the keys by which Find reaches the controls in the other tests too.
    // Renaming a control in the window means changing it here and wherever else it is looked up.
    const QStringList names =
        QStringList{"Image_Panel", "Image1", "ControlPanel", "PB1",      "FiltrCB",       "InputEd",
                    "Label1",      "Label2", "MainMenu1",    "N1",       "DatFileSelect", "JPEGSaveMenu",
                    "OD1",         "OD2",    "SPD1",         "RevTimer", "RewTimer"} +
        kButtons;
    // The absent names are gathered before the check, so one failure lists them all instead of
    // stopping at the first.
    const QStringList missing = testsupport::MissingChildren(window, names);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u' ')));
}

// The class names are base classes that the control must inherit, not its exact class. The buttons
// are listed as QToolButton although glyphButtonLooks finds a GlyphButton behind R1But.
void WindowTest::controlKinds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    for (const QString &button : kButtons)
        QTest::newRow(qPrintable(button)) << button << "QToolButton";
    QTest::newRow("Image_Panel") << "Image_Panel"
                                 << "QFrame";
    QTest::newRow("ControlPanel") << "ControlPanel"
                                  << "QFrame";
    QTest::newRow("Image1") << "Image1"
                            << "PictureWidget";
    QTest::newRow("PB1") << "PB1"
                         << "QProgressBar";
    QTest::newRow("FiltrCB") << "FiltrCB"
                             << "QCheckBox";
    QTest::newRow("InputEd") << "InputEd"
                             << "QLineEdit";
    QTest::newRow("Label1") << "Label1"
                            << "QLabel";
    QTest::newRow("Label2") << "Label2"
                            << "QLabel";
    QTest::newRow("MainMenu1") << "MainMenu1"
                               << "QMenuBar";
    QTest::newRow("N1") << "N1"
                        << "QMenu";
    QTest::newRow("DatFileSelect") << "DatFileSelect"
                                   << "QAction";
    QTest::newRow("JPEGSaveMenu") << "JPEGSaveMenu"
                                  << "QAction";
    QTest::newRow("OD1") << "OD1"
                         << "QFileDialog";
    QTest::newRow("OD2") << "OD2"
                         << "QFileDialog";
    QTest::newRow("SPD1") << "SPD1"
                          << "QFileDialog";
    QTest::newRow("RevTimer") << "RevTimer"
                              << "QTimer";
    QTest::newRow("RewTimer") << "RewTimer"
                              << "QTimer";
}

void WindowTest::controlKinds()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    TViewer_Form window;
    // Looked up as a plain QObject, so a control of the wrong kind is still found and the failure
    // below can name its real class.
    QObject *object = Find<QObject>(window, name);
    QVERIFY(object);
    // inherits() walks up the meta-object chain, so a subclass passes; the message gives the most
    // derived class that has its own meta-object.
    QVERIFY2(object->inherits(qPrintable(className)), object->metaObject()->className());
}

void WindowTest::startState()
{
    TViewer_Form window;
    window.show();
    QCOMPARE(window.windowTitle(), QStringLiteral("Просмотр файлов изображений *.dat"));
    // No archive is open yet, so there is nothing to step through or play and all seven buttons
    // are disabled. Their text is empty because the face is a painted glyph.
    for (const QString &name : kButtons) {
        auto *button = Find<QToolButton>(window, name);
        QVERIFY(button);
        QVERIFY2(!button->isEnabled(), qPrintable(name));
        QVERIFY(button->text().isEmpty());
    }
    auto *bar = Find<QProgressBar>(window, "PB1");
    QVERIFY(!bar->isEnabled());
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 1000);
    QCOMPARE(bar->value(), 0);
    QVERIFY(!bar->isTextVisible());

    QVERIFY(!Find<QAction>(window, "JPEGSaveMenu")->isEnabled());
    QVERIFY(Find<QAction>(window, "DatFileSelect")->isEnabled());
    auto *file = Find<QMenu>(window, "N1");
    QCOMPARE(file->title(), QStringLiteral("Файл"));
    QVERIFY(file->menuAction()->isEnabled());
    QCOMPARE(Find<QAction>(window, "DatFileSelect")->text(), QStringLiteral("Выбор DAT и IND файлов"));
    QCOMPARE(Find<QAction>(window, "JPEGSaveMenu")->text(), QStringLiteral("Запись JPEG файла"));
    // "Файл" first; the menus "Переход", "Вид" and "Отметки" follow it; "Справка" is last.
    const QList<QAction *> menus = Find<QMenuBar>(window, "MainMenu1")->actions();
    // Only the first four menus and the last one are pinned, by the identity of their actions. A
    // menu put between "Отметки" and "Справка" passes, while one put among the first four fails.
    QCOMPARE(menus.mid(0, 4),
             (QList<QAction *>{file->menuAction(), Find<QMenu>(window, "GoMenu")->menuAction(),
                               Find<QMenu>(window, "ViewMenu")->menuAction(),
                               Find<QMenu>(window, "MarksMenu")->menuAction()}));
    QCOMPARE(menus.last(), Find<QMenu>(window, "HelpMenu")->menuAction());
    QCOMPARE(Find<QAction>(window, "FolderSelect")->text(), QStringLiteral("Открыть папку записи…"));
    // The whole list is compared, in order, so adding, removing or moving an item of this menu, a
    // separator included, has to be matched here.
    QCOMPARE(
        file->actions(),
        (QList<QAction *>{Find<QAction>(window, "DatFileSelect"), Find<QAction>(window, "FolderSelect"),
                          Find<QAction>(window, "JPEGSaveMenu"), Find<QAction>(window, "RangeExportMenu"),
                          Find<QAction>(window, "VerifyExportMenu")}));

    auto *filter = Find<QCheckBox>(window, "FiltrCB");
    QCOMPARE(filter->text(), QStringLiteral("Только вход :"));
    QVERIFY(!filter->isChecked());
    QVERIFY(filter->isEnabled());
    QCOMPARE(Find<QLineEdit>(window, "InputEd")->text(), QStringLiteral("1"));
    QVERIFY(Find<QLineEdit>(window, "InputEd")->isEnabled());
    QCOMPARE(Find<QLabel>(window, "Label1")->text(), QString());
    QCOMPARE(Find<QLabel>(window, "Label2")->text(), QString());

    // The state has to agree with the controls: FilterInput is 1 just as the field reads "1".
    // CurrentIndex is 0 even with no archive, so the index alone can't tell whether one is open;
    // the file names and streams do.
    const ArchiveState &state = window.State();
    QCOMPARE(state.FilterInput, 1);
    QCOMPARE(state.ExeDir, testsupport::ProgramFolder());
    QVERIFY(state.DatFileName.isEmpty());
    QVERIFY(state.IndFileName.isEmpty());
    QVERIFY(!state.DatStream.isOpen());
    QVERIFY(!state.IndStream.isOpen());
    QCOMPARE(state.CurrentIndex, 0);
    // The picture object exists from the start and merely holds no bytes, so the pointer is
    // checked apart from its contents.
    QVERIFY(state.JpegImage);
    QVERIFY(state.JpegImage->Bytes().empty());
    QVERIFY(window.ShownPicture().isNull());

    // The window takes the colour of button faces as its background, whatever that colour is in
    // the current palette.
    QCOMPARE(window.palette().color(QPalette::Window), window.palette().color(QPalette::Button));
}

void WindowTest::windowSizeAndPanels()
{
    TViewer_Form window;
    window.show();
    // The offscreen platform draws no frame, so the outer size is the window's own.
    QCOMPARE(window.frameGeometry().size(), QSize(689, 559));
    // The expected corner centres the window with integer division, so an odd remainder is rounded
    // down: on a screen of 800 x 800 it is (800 - 689) / 2 = 55 and (800 - 559) / 2 = 120. The
    // screen's own origin is added because it need not be (0, 0).
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(window.frameGeometry().topLeft(),
             QPoint(screen.x() + (screen.width() - 689) / 2, screen.y() + (screen.height() - 559) / 2));

    auto *imagePanel = Find<QFrame>(window, "Image_Panel");
    auto *controlPanel = Find<QFrame>(window, "ControlPanel");
    auto *picture = Find<QWidget>(window, "Image1");
    QWidget *client = window.centralWidget();
    // The line width of 1 matters beyond looks: it is the inset by which the picture must sit
    // inside its panel, so that the raised edge stays visible around it.
    for (QFrame *panel : {imagePanel, controlPanel}) {
        QCOMPARE(panel->frameShape(), QFrame::Panel);
        QCOMPARE(panel->frameShadow(), QFrame::Raised);
        QCOMPARE(panel->lineWidth(), 1);
        QCOMPARE(panel->parentWidget(), client);
    }
    // The control panel has a fixed height of 69 and the image panel takes the rest. With a client
    // area 500 high the split is at y = 431, with no gap and no overlap.
    QCOMPARE(controlPanel->geometry(), QRect(0, client->height() - 69, client->width(), 69));
    QCOMPARE(imagePanel->geometry(), QRect(0, 0, client->width(), client->height() - 69));
    QCOMPARE(picture->parentWidget(), imagePanel);
    QCOMPARE(picture->geometry(), imagePanel->rect().adjusted(1, 1, -1, -1));
    // The client area reaches the window's last row, so nothing such as a status bar sits below
    // the control panel.
    QCOMPARE(client->geometry().bottom(), window.rect().bottom());

    // Both panels follow a resize: the control panel stays docked at the bottom.
    window.resize(900, 700);
    // Layout work left in the event queue by the resize is delivered here; without it the geometry
    // could be read before the panels have moved.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(controlPanel->geometry(), QRect(0, client->height() - 69, client->width(), 69));
    QCOMPARE(picture->geometry(), imagePanel->rect().adjusted(1, 1, -1, -1));
    QCOMPARE(imagePanel->height(), client->height() - 69);
}

void WindowTest::controlPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    // The buttons are 33 wide on a pitch of 34, which leaves one pixel between neighbours. The
    // last, at index 6, covers x from 210 to 242, the same right edge as PB1, which is 237 wide
    // from x = 6.
    for (int i = 0; i < kButtons.size(); ++i)
        QTest::newRow(qPrintable(kButtons[i])) << kButtons[i] << QRect(6 + 34 * i, 4, 33, 23);
    QTest::newRow("PB1") << "PB1" << QRect(6, 31, 237, 10);
    QTest::newRow("FiltrCB") << "FiltrCB" << QRect(6, 48, 91, 17);
    QTest::newRow("InputEd") << "InputEd" << QRect(96, 44, 42, 22);
}

void WindowTest::controlPlaces()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    TViewer_Form window;
    window.show();
    auto *control = Find<QWidget>(window, name);
    QVERIFY(control);
    // geometry() is relative to the parent, so the expected rectangles mean something only once
    // the parent is known to be ControlPanel.
    QCOMPARE(control->parentWidget(), Find<QWidget>(window, "ControlPanel"));
    QCOMPARE(control->geometry(), place);
    // isVisible() is true only when the ancestors are shown as well, which is why this test shows
    // the window before it looks.
    QVERIFY(control->isVisible());
}

// FiltrCB and InputEd sit on ControlPanel, whose font is bold at 13 pixels, yet they are expected
// at 11 and not bold. These rows fail if the two controls start to inherit the panel's font.
void WindowTest::fonts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<bool>("bold");
    QTest::newRow("window") << "Viewer_Form" << 11 << false;
    QTest::newRow("ControlPanel") << "ControlPanel" << 13 << true;
    QTest::newRow("Label1") << "Label1" << 13 << true;
    QTest::newRow("Label2") << "Label2" << 13 << true;
    QTest::newRow("FiltrCB") << "FiltrCB" << 11 << false;
    QTest::newRow("InputEd") << "InputEd" << 11 << false;
}

void WindowTest::fonts()
{
    QFETCH(QString, name);
    QFETCH(int, pixelSize);
    QFETCH(bool, bold);
    TViewer_Form window;
    // The window is not among its own children, so its row takes the window itself instead of a
    // lookup by name.
    QWidget *widget = name == QLatin1String("Viewer_Form") ? &window : Find<QWidget>(window, name);
    QVERIFY(widget);
    // This is the font as requested, so the family reads "Arial" even on a system without it;
    // QFontInfo below tells about the face really used.
    const QFont font = widget->font();
    QCOMPARE(font.family(), QStringLiteral("Arial"));
    QCOMPARE(font.pixelSize(), pixelSize);
    QCOMPARE(font.bold(), bold);
    // Whatever face stands in for Arial, the text is drawn at that pixel size.
    QCOMPARE(QFontInfo(font).pixelSize(), pixelSize);
}

void WindowTest::buttonHintsAreNotTooltips_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("hint");
    QTest::newRow("LRewBut") << "LRewBut" << QStringLiteral("Перемотка в начало");
    QTest::newRow("L1But") << "L1But" << QStringLiteral("На 1 запись в начало");
    QTest::newRow("LRevBut") << "LRevBut" << QStringLiteral("Обратное воспроизведение");
    QTest::newRow("StopBut") << "StopBut" << QStringLiteral("Стоп");
    QTest::newRow("RRevBut") << "RRevBut" << QStringLiteral("Прямое воспроизведение");
    QTest::newRow("R1But") << "R1But" << QStringLiteral("На 1 запись в конец");
    QTest::newRow("RRewBut") << "RRewBut" << QStringLiteral("Перемотка в конец");
}

// The hint text is kept as the accessible name, which screen readers can read, while the tooltip
// stays empty so that nothing pops up when the cursor rests on a button.
void WindowTest::buttonHintsAreNotTooltips()
{
    QFETCH(QString, name);
    QFETCH(QString, hint);
    TViewer_Form window;
    auto *button = Find<QToolButton>(window, name);
    QVERIFY(button);
    QCOMPARE(button->accessibleName(), hint);
    QVERIFY(button->toolTip().isEmpty());
}

// The last column is what the dialog's type list displays, which can be shorter than the filter:
// for OD2 the pattern in parentheses is dropped, for OD1 it stays.
void WindowTest::openDialogs_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("shownDescription");
    QTest::newRow("OD1") << "OD1"
                         << "dat"
                         << "DAT files (*.dat)"
                         << "DAT files (*.dat)";
    QTest::newRow("OD2") << "OD2"
                         << "IND"
                         << "IN* files (*.IN*)"
                         << "IN* files";
}

void WindowTest::openDialogs()
{
    QFETCH(QString, name);
    QFETCH(QString, suffix);
    QFETCH(QString, filter);
    QFETCH(QString, shownDescription);
    TViewer_Form window;
    auto *dialog = Find<QFileDialog>(window, name);
    QVERIFY(dialog);
    QCOMPARE(dialog->parentWidget(), &window);
    QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
    // AnyFile lets the user accept a name whether or not such a file exists, so the dialog itself
    // is no proof that the file is there.
    QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
    QCOMPARE(dialog->defaultSuffix(), suffix);
    QCOMPARE(dialog->nameFilters(), QStringList{filter});
    // "fileTypeCombo" is the object name inside Qt's own dialog. It can be found because the
    // native dialog is switched off, which is checked above.
    auto *types = Find<QComboBox>(*dialog, "fileTypeCombo");
    QVERIFY(types);
    QCOMPARE(types->count(), 1);
    QCOMPARE(types->itemText(0), shownDescription);
    QVERIFY(!dialog->isVisible());

    auto *save = Find<QFileDialog>(window, "SPD1");
    QCOMPARE(save->parentWidget(), &window);
    QVERIFY(save->testOption(QFileDialog::DontUseNativeDialog));
}

void WindowTest::openDialogFiltersIgnoreLetterCase()
{
    // Qt's dialog matches its patterns as QDir does with the dialog's filter
    // flags; archives from Windows come as .dat or .DAT, .IND or .ind.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The names probe the edges of the patterns: "dat" has no dot and must not match *.dat,
    // "g.INX" must match *.IN*, and the .txt and .jpg files belong to neither dialog.
    for (const char *name : {"a.dat", "b.DAT", "c.Dat", "d.txt", "e.IND", "f.ind", "g.INX", "h.jpg", "dat"})
        QVERIFY(testsupport::WriteBytes(dir.filePath(QString::fromLatin1(name)), "x"));
    TViewer_Form window;
    // Cuts the patterns out of the filter text: from "DAT files (*.dat)" the part after the
    // bracket is "*.dat)", and dropping the last character leaves "*.dat". Patterns separated by
    // spaces are then split into a list for QDir.
    const auto listed = [&](const char *dialogName) {
        auto *dialog = Find<QFileDialog>(window, QString::fromLatin1(dialogName));
        const QString filter = dialog->nameFilters().value(0);
        const QString patterns = filter.mid(filter.indexOf(u'(') + 1).chopped(1);
        // The directory flags are removed so that only files are listed. QDir ignores letter case
        // in its patterns unless QDir::CaseSensitive is set, so the dialog's own flags decide the
        // outcome. Sorting by name makes the lists below comparable.
        return QDir(dir.path(), QString(), QDir::Name, dialog->filter() & ~QDir::AllDirs & ~QDir::Dirs)
            .entryList(patterns.split(u' '));
    };
    QCOMPARE(listed("OD1"), (QStringList{"a.dat", "b.DAT", "c.Dat"}));
    QCOMPARE(listed("OD2"), (QStringList{"e.IND", "f.ind", "g.INX"}));
}

void WindowTest::timers()
{
    // Both playback timers belong to the window and rest until a play button starts one.
    TViewer_Form window;
    for (const char *name : {"RevTimer", "RewTimer"}) {
        auto *timer = Find<QTimer>(window, QString::fromLatin1(name));
        QVERIFY2(timer, name);
        // With the window as parent, a timer is destroyed together with it.
        QCOMPARE(timer->parent(), &window);
        QVERIFY(!timer->isActive());
    }
}

// Take care with the names: the forward button RRevBut runs RevTimer, and the backward button
// LRevBut runs RewTimer.
void WindowTest::playbackTicksUntilTheEnd_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("timer");
    QTest::newRow("forward") << "RRevBut"
                             << "RevTimer";
    QTest::newRow("backward") << "LRevBut"
                              << "RewTimer";
}

void WindowTest::playbackTicksUntilTheEnd()
{
    // One press keeps the timer ticking, one record a tick, until the tick
    // that finds no record left stops it.
    QFETCH(QString, button);
    QFETCH(QString, timer);
    testsupport::OpenedArchive opened(Plain(4, 32, 16));
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    // A fresh archive stands at record 0, where backward play has nothing before it. Going to the
    // last record first gives both directions the same three steps.
    if (button == QLatin1String("LRevBut"))
        QVERIFY(testsupport::Click(window, "RRewBut"));
    int ticks = 0;
    // Connected before the press, so that the first tick is counted too.
    connect(Find<QTimer>(window, timer), &QTimer::timeout, this, [&ticks] { ++ticks; });

    QVERIFY(testsupport::Click(window, button));
    QVERIFY(testsupport::WaitUntilStopped(window));
    QCOMPARE(ticks, 4); // three steps, then the stopping tick
}

// The glyph travels as an int, a type that test columns accept without any registration, and
// glyphShapes casts it back. The expected numbers describe the shape in words a maintainer can
// check by eye, so a glyph can be redrawn as long as its character stays.
void WindowTest::glyphShapes_data()
{
    // tips: triangle points, edge columns covered in the middle row alone;
    // barColumns: full-height columns beside another one (a triangle's base
    // column stands alone); pointing: -1 left, +1 right, 0 neither.
    QTest::addColumn<int>("glyph");
    QTest::addColumn<int>("tips");
    QTest::addColumn<int>("barColumns");
    QTest::addColumn<int>("pointing");
    QTest::newRow("LRewBut two left triangles") << int(Glyph::RewindToStart) << 2 << 0 << -1;
    QTest::newRow("L1But triangle then bars") << int(Glyph::StepBack) << 1 << 4 << -1;
    QTest::newRow("LRevBut one left triangle") << int(Glyph::PlayBackward) << 1 << 0 << -1;
    QTest::newRow("StopBut square") << int(Glyph::Stop) << 0 << 0 << 0;
    QTest::newRow("RRevBut one right triangle") << int(Glyph::PlayForward) << 1 << 0 << +1;
    QTest::newRow("R1But bars then triangle") << int(Glyph::StepForward) << 1 << 4 << +1;
    QTest::newRow("RRewBut two right triangles") << int(Glyph::RewindToEnd) << 2 << 0 << +1;
}

// Works on GlyphCovers alone, without a window. The comparison at the end counts from 0 to
// RewindToEnd, so the enum's values have to run without gaps with RewindToEnd last; a glyph added
// after it would escape the check.
void WindowTest::glyphShapes()
{
    QFETCH(int, glyph);
    QFETCH(int, tips);
    QFETCH(int, barColumns);
    QFETCH(int, pointing);
    const auto g = static_cast<Glyph>(glyph);
    const int middle = kGlyphHeight / 2;
    const auto inColumn = [g](int x) {
        int n = 0;
        for (int y = 0; y < kGlyphHeight; ++y)
            n += GlyphCovers(g, x, y);
        return n;
    };
    // A tip needs both conditions: a single covered cell in the column, and that cell in the
    // middle row. A lone cell at the top or bottom of a column does not count.
    const auto isTip = [&](int x) { return inColumn(x) == 1 && GlyphCovers(g, x, middle); };
    const auto isFull = [&](int x) { return inColumn(x) == kGlyphHeight; };

    const QRect bounds = GlyphBounds(g);
    QVERIFY(!bounds.isEmpty());
    // Coordinates outside the grid have to count as not covered. The loop below relies on it,
    // since it asks for columns -1 and kGlyphWidth when it looks at the neighbours of the edge
    // columns.
    QVERIFY(!GlyphCovers(g, -1, middle) && !GlyphCovers(g, kGlyphWidth, middle));
    QVERIFY(!GlyphCovers(g, 10, -1) && !GlyphCovers(g, 10, kGlyphHeight));
    int tipCount = 0;
    int bars = 0;
    for (int x = 0; x < kGlyphWidth; ++x) {
        tipCount += isTip(x);
        // A full column counts only if a neighbour is full too, which separates bars from the base
        // of a triangle. Full columns at 3, 4 and 9 would give 2, because 9 stands alone.
        bars += isFull(x) && (isFull(x - 1) || isFull(x + 1));
    }
    QCOMPARE(tipCount, tips);
    QCOMPARE(bars, barColumns);
    // Compared as equal truths, so the opposite is tested as well: a glyph pointing left must have
    // a tip at its left end and none at its right, and Stop, with pointing 0, must have none at
    // either.
    QCOMPARE(isTip(bounds.left()), pointing < 0);
    QCOMPARE(isTip(bounds.right()), pointing > 0);
    // Roughly centred: the margins left and right differ by at most one pixel.
    QVERIFY(std::abs(bounds.left() - (kGlyphWidth - 1 - bounds.right())) <= 1);
    if (g == Glyph::Stop) {
        // Equal sides make the bounds square, and an area equal to their product leaves no hole or
        // notch, so together they prove a filled square.
        QCOMPARE(bounds.width(), bounds.height());
        QCOMPARE(GlyphArea(g), bounds.width() * bounds.height());
    }
    // Each glyph is its own.
    for (int other = 0; other <= int(Glyph::RewindToEnd); ++other)
        if (other != glyph)
            QVERIFY(GlyphImage(g, Qt::black) != GlyphImage(static_cast<Glyph>(other), Qt::black));
}

void WindowTest::glyphButtonLooks()
{
    TViewer_Form window;
    window.show();
    auto *button = qobject_cast<GlyphButton *>(Find<QToolButton>(window, "R1But"));
    QVERIFY(button);
    QCOMPARE(button->glyph(), Glyph::StepForward);
    const int area = GlyphArea(Glyph::StepForward);
    const QRgb black = qRgb(0, 0, 0);
    const QRgb green = kPressedGlyphColour.rgb();
    const QRgb shadow = DisabledGlyphColour(button->palette()).rgb();
    // The checks below tell the states apart by colour alone. If the shadow colour were black or
    // the same as the button's face, their counts would prove nothing.
    QVERIFY(shadow != black && shadow != button->palette().color(QPalette::Button).rgb());

    // Disabled at start: the shape in the shadow colour, nothing black or green.
    const QImage disabled = testsupport::Grab(*button);
    QCOMPARE(CountColour(disabled, black), 0);
    QCOMPARE(CountColour(disabled, green), 0);
    // At least the area, not exactly, because the style may use the same shadow colour elsewhere
    // on the button.
    QVERIFY(CountColour(disabled, shadow) >= area);

    button->setEnabled(true);
    const QImage normal = testsupport::Grab(*button);
    // An exact count shows two things: the glyph is drawn without smoothing, which would turn edge
    // pixels grey, and nothing else on the button is pure black.
    QCOMPARE(CountColour(normal, black), area);
    QCOMPARE(CountColour(normal, green), 0);
    const QRect normalBounds = BoundsOf(normal, black);
    QCOMPARE(normalBounds.size(), GlyphBounds(Glyph::StepForward).size());
    QVERIFY(std::abs(normalBounds.center().x() - button->width() / 2) <= 2);

    // setDown() changes the look without emitting clicked(), so no step handler runs.
    button->setDown(true);
    const QImage pressed = testsupport::Grab(*button);
    QCOMPARE(CountColour(pressed, green), area);
    QCOMPARE(CountColour(pressed, black), 0);
    // The pressed glyph is the same shape moved one pixel right and down, as if the button had
    // sunk.
    QCOMPARE(BoundsOf(pressed, green), normalBounds.translated(1, 1));
    button->setDown(false);
}

// Qt delivers the second press of a double click as MouseButtonDblClick in place of
// MouseButtonPress. A bar that reacted to plain presses alone would lose every second one of quick
// clicks, hence the last row.
void WindowTest::barPressesReachTheirHandler_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("button");
    QTest::newRow("left press") << int(QEvent::MouseButtonPress) << int(Qt::LeftButton);
    QTest::newRow("right press") << int(QEvent::MouseButtonPress) << int(Qt::RightButton);
    QTest::newRow("middle press") << int(QEvent::MouseButtonPress) << int(Qt::MiddleButton);
    QTest::newRow("second press of a double click")
        << int(QEvent::MouseButtonDblClick) << int(Qt::LeftButton);
}

void WindowTest::barPressesReachTheirHandler()
{
    QFETCH(int, type);
    QFETCH(int, button);
    testsupport::OpenedArchive opened(Plain(10, 32, 32), testsupport::ShowWindow);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;
    QCOMPARE(window.State().CurrentIndex, 0);

    // A press at the bar's right edge goes to the last record, whichever button.
    auto *bar = Find<QProgressBar>(window, "PB1");
    // The last pixel column inside the bar is width - 1; width itself would lie outside.
    const QPointF at(bar->width() - 1, bar->height() / 2);
    const auto mouseButton = static_cast<Qt::MouseButton>(button);
    // The button is passed twice, as the one that caused the event and as the set held down after
    // it, which is how Qt reports a press.
    QMouseEvent press(static_cast<QEvent::Type>(type), at, bar->mapToGlobal(at), mouseButton, mouseButton,
                      Qt::NoModifier);
    testsupport::ModalAnswers noDialogs;
    // sendEvent() calls the handler before it returns, so the index can be read straight away. Ten
    // records are numbered 0 to 9, so the last is 9.
    QApplication::sendEvent(bar, &press);
    QVERIFY2(noDialogs.finished(), qPrintable(noDialogs.problems()));
    QCOMPARE(window.State().CurrentIndex, 9);
}

void WindowTest::fieldKeysPassTheKeyFilter()
{
    TViewer_Form window;
    window.show();
    auto *field = Find<QLineEdit>(window, "InputEd");
    // Puts the cursor behind the "1" already in the field, so that typing 2 makes "12" and not
    // "21".
    field->setCursorPosition(1);
    testsupport::ModalAnswers noDialogs;
    // An empty handler keeps the test silent. The setting does not belong to this window and would
    // outlast the test, so it is put back with an empty value after the keys.
    SetBeepHandler([] {});
    QTest::keyClick(field, Qt::Key_A, Qt::NoModifier); // discarded before the field sees it
    QTest::keyClick(field, Qt::Key_2, Qt::NoModifier);
    SetBeepHandler({});
    QVERIFY2(noDialogs.finished(), qPrintable(noDialogs.problems()));
    QCOMPARE(field->text(), QStringLiteral("12"));
    // The filter input follows the text as it is typed; no Enter or change of focus is needed.
    QCOMPARE(window.State().FilterInput, 12);
}

void WindowTest::pictureStretchesWithoutSmoothing()
{
    PictureWidget picture;
    // With a width of 100 for two image columns each takes exactly 50, so the colours must change
    // between x = 49 and x = 50.
    picture.resize(100, 10);
    QImage image(2, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(0, 0, 255));
    picture.SwapPicture(image);
    const QImage shown = testsupport::Grab(picture);
    QCOMPARE(shown.size(), QSize(100, 10));
    // Two columns become two halves; a smoothed stretch would blend them in the middle.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 100; ++x)
            QCOMPARE(shown.pixel(x, y), x < 50 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
}

void WindowTest::emptyPicturePaintsBackground()
{
    PictureWidget picture;
    QPalette palette = picture.palette();
    // A colour that no default palette is likely to hold, so a match shows that the widget's own
    // palette was used.
    palette.setColor(QPalette::Window, qRgb(12, 34, 56));
    picture.setPalette(palette);
    picture.resize(20, 10);
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(qRgb(200, 0, 0));
    // A picture is set first and then cleared, so the test covers the way back to empty and not
    // just the widget's initial state.
    picture.SwapPicture(image);
    picture.Clear();
    QVERIFY(picture.Picture().isNull());
    const QImage shown = testsupport::Grab(picture);
    QCOMPARE(CountColour(shown, qRgb(12, 34, 56)), 20 * 10);
}

void WindowTest::framesReusePictureStorage()
{
    // Once a frame is shown, the next is decoded over it, so steady stepping
    // allocates no pictures; and colour frames stay unquantized on the
    // offscreen screen, which has more than 8 bits.
    QVERIFY(QGuiApplication::primaryScreen()->depth() > 8);
    testsupport::OpenedArchive opened(Plain(3, 32, 16));
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    TViewer_Form &window = opened.window;

    // constBits() gives the address without detaching; bits() could make a copy of shared data and
    // so change the very address being compared.
    const uchar *first = window.ShownPicture().constBits();
    QCOMPARE(window.ShownPicture().format(), QImage::Format_RGB32);
    // Record 0 is shown after opening, so the two presses lead to records 1 and 2, the last of the
    // three.
    QVERIFY(testsupport::Click(window, "R1But"));
    QCOMPARE(window.ShownPicture().constBits(), first);
    QVERIFY(testsupport::Click(window, "R1But"));
    QCOMPARE(window.ShownPicture().constBits(), first);
    // An unchanged address would also result if nothing had been decoded at all. Checking the
    // content of record 2 rules that out.
    const QString picture = testsupport::PictureProblem(window, 2);
    QVERIFY2(picture.isEmpty(), qPrintable(picture));
}

// The class is defined in this source file and not in a header, so moc's output has to be included
// here, after the class, for its slots and meta-object to be compiled.
DATVIEW_VIEWER_TEST_MAIN(WindowTest)
#include "window_test.moc"
