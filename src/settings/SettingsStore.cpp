/*
 * Turns AppSettings into a JSON object with four keys and back again, leaving the file format to
 * Base64JsonFile. load() falls back to the AppSettings defaults when nothing can be read.
 */
#include "settings/SettingsStore.h"

#include "api/Base64JsonFile.h"
#include "api/JsonNumber.h"

#include <QJsonObject>
#include <algorithm>

namespace {

int savedParallelTask(const QJsonObject &object)
{
    const qint64 saved = truncatedInteger(object.value(QStringLiteral("parallelTask")));
    // A stored 0 counts as no count and gives the default of 2; other values are clamped, so 9
    // becomes 5 and -3 becomes 1.
    if (saved == 0)
        return AppSettings().parallelTask;
    return static_cast<int>(std::clamp<qint64>(saved, minParallelTasks, maxParallelTasks));
}

} // namespace

namespace SettingsStore {

bool save(const QString &filePath, const AppSettings &settings)
{
    const QJsonObject object{{QStringLiteral("autoShutDown"), settings.autoShutDown},
                             {QStringLiteral("autoStart"), settings.autoStart},
                             {QStringLiteral("luping"), settings.luping},
                             {QStringLiteral("parallelTask"), settings.parallelTask}};
    return Base64JsonFile::write(filePath, QJsonDocument(object));
}

AppSettings load(const QString &filePath)
{
    const std::optional<QJsonDocument> document = Base64JsonFile::read(filePath);
    if (!document)
        return AppSettings();
    const QJsonObject object = document->object();
    // A key that is missing or is not a boolean reads as false.
    const auto flag = [&object](const char *key) { return object.value(QLatin1String(key)).toBool(false); };
    AppSettings settings;
    settings.autoStart = flag("autoStart");
    settings.luping = flag("luping");
    settings.autoShutDown = flag("autoShutDown");
    settings.parallelTask = savedParallelTask(object);
    return settings;
}

} // namespace SettingsStore
