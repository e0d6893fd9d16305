/*
 * Reads the resource style sheet as Latin-1, cut at any zero byte; empty when it cannot be opened.
 */
#include "app/StyleSheet.h"

#include <QFile>

QString loadStyleSheet()
{
    QFile file(QStringLiteral(":/qss/tavixUploadClient.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray bytes = file.readAll();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromLatin1(bytes);
}
