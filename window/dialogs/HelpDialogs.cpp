/*
 * Builds the two help windows. For the key list, KeysDialog::Fill asks KeyRowsOf for rows, which
 * walks the window's actions, names each by its menu path and then adds a fixed table of keys and
 * mouse gestures. The list is empty until Fill runs, and it shows the shortcuts as they were at
 * that call. The about text is put together once, in the constructor, from the versions the
 * libraries report.
 */
#include "window/dialogs/HelpDialogs.h"

#include "decode/LibraryVersion.h"
#include "export/LibraryVersions.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>

#ifndef DATVIEW_VERSION
// Used only when the build does not define the version itself.
#define DATVIEW_VERSION "unknown"
#endif

namespace {

// What the window does with keys and the mouse that no menu item names.
constexpr struct {
    // Both texts are UTF-8 bytes and have to be read with fromUtf8; fromLatin1 would garble the
    // arrows and the Cyrillic.
    const char *keys;
    const char *action;
} kOtherKeys[] = {
    {"←", "На 1 запись в начало"},
    {"→", "На 1 запись в конец"},
    {"Home", "Перемотка в начало"},
    {"End", "Перемотка в конец"},
    {"Пробел", "Прямое воспроизведение; во время воспроизведения — стоп"},
    {"Shift+Пробел", "Обратное воспроизведение"},
    {"Колесо мыши над кадром", "На 1 запись в начало (от себя) или в конец (к себе)"},
    {"Ctrl+колесо мыши над кадром", "Крупнее или мельче вокруг точки под курсором (в сетке — один вход)"},
    {"Перетаскивание левой кнопкой", "Сдвиг увеличенного кадра"},
    {"Щелчок по полосе", "Переход к записи в том же месте архива"},
    {"Двойной щелчок по входу в сетке", "Один кадр этого входа"},
    {"Esc", "Выход из режима во весь экран"},
    {"Перетаскивание файлов в окно", "Открыть архив"},
};

QString Plain(QString text)
{
    // Menu texts carry '&' for mnemonics; "&&" stands for '&' itself.
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    // The doubled ampersands are parked as character 1 by now, so only mnemonic marks go: "A &&
    // &B" becomes "A \x01 &B", then "A \x01 B", then "A & B". Removing first would lose the real
    // ampersand too.
    text.remove(u'&');
    text.replace(QChar(1), u'&');
    return text;
}

// The menu path of an action: its menus' titles, outermost first.
QString MenuPath(const QAction &action)
{
    QString path = Plain(action.text());
    const QAction *current = &action;
    // Each turn puts one menu title in front. The limit of eight ends the walk even if menus were
    // linked in a circle.
    for (int depth = 0; depth < 8; ++depth) {
        const QMenu *menu = nullptr;
        // A menu's own action is associated with the menu too, and the bar's menus with
        // its untitled overflow menu: the path goes outwards through titled menus only.
        for (QObject *object : current->associatedObjects()) {
            const auto *candidate = qobject_cast<const QMenu *>(object);
            if (candidate != nullptr && candidate->menuAction() != current && !candidate->title().isEmpty()) {
                menu = candidate;
                break;
            }
        }
        // A menu bar is not a QMenu, so the walk ends at a top-level menu; an action in no menu
        // keeps just its own text.
        if (menu == nullptr)
            break;
        path = Plain(menu->title()) + QStringLiteral(" → ") + path;
        current = menu->menuAction();
    }
    return path;
}

// The file dialogs' own actions (show hidden files, up a folder) are the dialogs' keys, not the window's.
bool InsideDialog(const QObject &object)
{
    // Climbs the whole parent chain, since an action may belong to a widget deep inside a dialog.
    // The object itself is not tested.
    for (const QObject *parent = object.parent(); parent != nullptr; parent = parent->parent())
        if (qobject_cast<const QDialog *>(parent) != nullptr)
            return true;
    return false;
}

} // namespace

QList<KeyRow> KeyRowsOf(const QWidget &window)
{
    QList<KeyRow> rows;
    // The search is recursive, so actions owned by child widgets are found too, while an action
    // whose parent chain does not lead to the window is missed.
    for (const QAction *action : window.findChildren<QAction *>()) {
        if (action->shortcuts().isEmpty() || InsideDialog(*action))
            continue;
        QStringList keys;
        for (const QKeySequence &key : action->shortcuts())
            keys << key.toString(QKeySequence::NativeText);
        rows.append({keys.join(QStringLiteral(", ")), MenuPath(*action)});
    }
    // The table's rows come last, after those of the actions, and are not checked against them: a
    // key given to an action as well would be listed twice.
    for (const auto &other : kOtherKeys)
        rows.append({QString::fromUtf8(other.keys), QString::fromUtf8(other.action)});
    return rows;
}

KeysDialog::KeysDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("KeysDialog"));
    setWindowTitle(QStringLiteral("Клавиши и мышь"));
    auto *list = new QTreeWidget(this);
    list->setObjectName(QStringLiteral("KeysList"));
    list->setRootIsDecorated(false);
    list->setHeaderLabels({QStringLiteral("Клавиши и мышь"), QStringLiteral("Действие")});
    // The columns follow their contents, so they widen by themselves when Fill adds rows, and the
    // user cannot drag them.
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list->setMinimumSize(860, 440);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so its click arrives as rejected. Hiding keeps the dialog object,
    // which can be filled and shown again.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    auto *column = new QVBoxLayout(this);
    column->addWidget(list);
    column->addWidget(buttons);
}

void KeysDialog::Fill(const QWidget &window)
{
    // Finds the list by the object name set in the constructor; the result is not tested for null,
    // so the two names must stay the same.
    auto *list = findChild<QTreeWidget *>(QStringLiteral("KeysList"));
    // Deletes the old items, so that a second call does not double the rows.
    list->clear();
    for (const KeyRow &row : KeyRowsOf(window))
        list->addTopLevelItem(new QTreeWidgetItem({row.keys, row.action}));
}

AboutDialog::AboutDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutDialog"));
    setWindowTitle(QStringLiteral("О программе"));
    // All six values go into one arg() call, which fills the places in a single pass, so a percent
    // sign inside a version text is not taken for a place. The order of the values must match the
    // numbers. %5 has no label before it, so what HashLibraryVersion returns is the whole line.
    // qVersion() gives the Qt the program runs with, not the one it was built against.
    text_ = QStringLiteral("datview %1 — просмотр архивов записанных кадров JPEG (*.dat и *.IND)\n\n"
                           "Qt %2\nlibjpeg-turbo %3\nFFmpeg %4\n%5\n\n"
                           "Лицензии: Qt — GNU LGPL 3; libjpeg-turbo — IJG и BSD (3 пункта); "
                           "FFmpeg (libavformat) — %6; OpenSSL 3 — Apache 2.0.\n"
                           "Программа только читает файлы архива и никогда их не изменяет.")
                .arg(QString::fromLatin1(DATVIEW_VERSION), QString::fromLatin1(qVersion()),
                     QString::fromStdString(JpegLibraryVersion()),
                     QString::fromStdString(ContainerLibraryVersion()),
                     QString::fromStdString(HashLibraryVersion()),
                     QString::fromStdString(ContainerLibraryLicence()));
    auto *label = new QLabel(text_, this);
    label->setObjectName(QStringLiteral("AboutText"));
    // Keeps the label from guessing at rich text, so the line breaks and any markup characters
    // show as they are.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumWidth(460);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    auto *column = new QVBoxLayout(this);
    column->addWidget(label);
    column->addWidget(buttons);
}

QString AboutDialog::Text() const
{
    return text_;
}
