#include "window/dialogs/StampEdit.h"

#include <QDateTimeEdit>

void ConfigureStampEdit(QDateTimeEdit &edit, const RegionalFormats &formats)
{
    edit.setTimeSpec(Qt::UTC);
    edit.setMinimumDateTime(QDateTime(QDate(100, 1, 1), QTime(0, 0), Qt::UTC));
    edit.setMaximumDateTime(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC));
    QString time = formats.longTime;
    time.replace(QStringLiteral("aP"), QStringLiteral("AP")); // the edits know AP, not Qt's locale-cased aP
    edit.setDisplayFormat(WithFourDigitYears(formats.shortDate) + u' ' + time);
    edit.setLocale(formats.locale);
}
