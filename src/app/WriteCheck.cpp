/*
 * Asks AtomicFile::unwritable about the working directory and its log folder and lists each
 * refused folder on its own line.
 */
#include "app/WriteCheck.h"

#include "api/AtomicFile.h"

#include <QDir>

QString unwritableFoldersNotice(const QString &workingDirectory)
{
    const QDir dir(workingDirectory);
    const QStringList refused = AtomicFile::unwritable({dir.path(), dir.filePath(QStringLiteral("log"))});
    if (refused.isEmpty())
        return QString();
    return QStringLiteral("以下文件夹无法写入（磁盘已满或没有写入权限）：\n%1\n"
                          "上传列表、上传记录、设置和日志将无法保存，请释放磁盘空间后重新启动程序。")
        .arg(refused.join(QLatin1Char('\n')));
}
