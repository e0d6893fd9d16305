#include "upload/UploadIntake.h"

#include "upload/UploadInfo.h"
#include "upload/UploadScheduler.h"

#include <QElapsedTimer>
#include <QFileInfo>

UploadIntake::UploadIntake(UploadScheduler &listScheduler, QObject *parent)
    : QObject(parent), scheduler(listScheduler)
{
    sliceTimer.setSingleShot(true);
    sliceTimer.setInterval(0);
    connect(&sliceTimer, &QTimer::timeout, this, &UploadIntake::runSlice);
}

UploadIntake::~UploadIntake() = default;

void UploadIntake::addFiles(const QStringList &paths, const QString &cataId, const QString &cataName)
{
    if (paths.isEmpty())
        return;
    for (const QString &path : paths)
        enqueue([this, path, cataId, cataName] { addFile(path, cataId, cataName); });
    enqueue([this] {
        scheduler.startAfterAdding();
        emit filesAdded();
    });
}

void UploadIntake::addRestored(std::vector<std::unique_ptr<UploadInfo>> tasks)
{
    for (auto &task : tasks) {
        restoredTasks.push_back(std::move(task));
        enqueue([this] {
            std::unique_ptr<UploadInfo> next = std::move(restoredTasks.front());
            restoredTasks.pop_front();
            // A file saved twice would run two uploads of one video at once.
            if (!scheduler.holdsVid(next->vid))
                scheduler.appendTask(std::move(next));
        });
    }
    enqueue([this] {
        scheduler.startAfterLoading();
        emit restored();
    });
}

void UploadIntake::addFile(const QString &path, const QString &cataId, const QString &cataName)
{
    const QFileInfo file(path);
    lastDir = file.absolutePath() + QLatin1Char('/');
    if (file.size() == 0)
        return;
    auto task = std::make_unique<UploadInfo>();
    describeNewTask(*task, path, cataId, cataName, scheduler.account());
    if (scheduler.holdsVid(task->vid))
        return;
    scheduler.appendTask(std::move(task));
}

void UploadIntake::enqueue(std::function<void()> step)
{
    const bool wasBusy = isBusy();
    steps.push_back(std::move(step));
    if (!wasBusy)
        emit busyChanged(true);
    sliceTimer.start();
}

void UploadIntake::runSlice()
{
    QElapsedTimer slice;
    slice.start();
    while (!steps.empty() && slice.elapsed() < sliceMs) {
        const std::function<void()> step = std::move(steps.front());
        steps.pop_front();
        step();
    }
    if (!steps.empty()) {
        sliceTimer.start();
        return;
    }
    emit busyChanged(false);
}
