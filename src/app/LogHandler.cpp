/*
 * Writes each Qt message as one CRLF-ended line with the time, the level word and the source line
 * number. The line goes to a per-day file in log/ under the current directory. One process-wide
 * mutex serialises the calls, and the file is opened, appended to and closed for each message.
 */
#include "app/LogHandler.h"

#include "api/Clock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <mutex>

namespace {

constexpr qint64 rotateAboveBytes = 1024 * 1024;

QString levelWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral("Debug");
    case QtWarningMsg: return QStringLiteral("Warning");
    case QtCriticalMsg: return QStringLiteral("Critical");
    case QtFatalMsg: return QStringLiteral("Fatal");
    // Info messages and any other type get an empty level word.
    default: return QString();
    }
}

// A day file over 1 MiB is renamed with the time to the second plus "-bak.txt", and the message
// starts a fresh file of the day's name.
void rotateIfLarge(const QString &dir, const QString &path, const QDateTime &now)
{
    const QFileInfo info(path);
    if (info.exists() && info.size() > rotateAboveBytes)
        QFile::rename(path, dir + now.toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss")) + QStringLiteral("-bak.txt"));
}

} // namespace

void tavixMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);

    const QDateTime now = Clock::now();
    const QString line = QStringLiteral("[%1 %2 %3]:%4")
                             .arg(now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), levelWord(type))
                             .arg(context.line)
                             .arg(message);
    const QString dir = QDir::currentPath() + QStringLiteral("/log/");
    QDir().mkpath(dir);
    const QString path = dir + now.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".txt");
    rotateIfLarge(dir, path, now);

    QFile file(path);
    // When the file cannot be opened, the message is dropped without a word.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    QTextStream stream(&file);
    stream << line << "\r\n";
    stream.flush();
}
