// Does the upload page keep the window answering while 1,000 files are added and while a saved
// list of 10,000 tasks is restored? Prints the longest event-loop stall (the lateness of a chain of
// 0 ms single-shot timers), the total time, and the memory a row and a queued task cost.
// The rows get no worker, so no transfer runs meanwhile: only the list's own work is measured.
#include "upload/UploadInfo.h"
#include "upload/UploadInfoStore.h"
#include "upload/UploadListWriter.h"
#include "upload/UploadPage.h"
#include "upload/UploadScheduler.h"
#include "upload/UploadWorker.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace {

class NoWorkers : public UploadWorkerFactory {
public:
    std::unique_ptr<UploadWorker> create(UploadInfo *, UploadRow *, int) override { return nullptr; }
};

constexpr int addedFiles = 1000;
constexpr int savedTasks = 10000;
constexpr qint64 addedFileSize = 100LL * 1024 * 1024;   // sparse: hashing reads 4 MiB of it

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Samples how late a 0 ms timer fires while the event loop runs.
class StallProbe : public QObject {
public:
    void start()
    {
        longest = 0;
        running = true;
        schedule();
    }
    void stop() { running = false; }
    qint64 longest = 0;

private:
    void schedule()
    {
        since.start();
        QTimer::singleShot(0, this, [this] {
            longest = qMax(longest, since.elapsed());
            if (running)
                schedule();
        });
    }
    QElapsedTimer since;
    bool running = false;
};

struct Page {
    QWidget window;
    QStackedWidget pages{&window};
    QListWidget navigation{&window};
    QFrame frame{&window};
    QListWidget list{&frame};
    QWidget dropArea{&window};
    QPushButton upload{&window}, allStart{&window}, clear{&window}, tipText{&window}, tip{&window};
    QLabel loading{&window}, status{&window};
    QMovie movie;
    QTimer statusTimer;
    QStandardItemModel tree;
    NoWorkers noWorkers;
    std::unique_ptr<UploadPage> page;

    explicit Page(const QString &infoFile)
    {
        list.resize(719, 371);
        tree.appendRow(new QStandardItem(QStringLiteral("默认分类")));
        UploadPageWidgets widgets{&window, &pages, &navigation, &list, &frame, &dropArea, &upload, &allStart,
                                  &clear, &tipText, &tip, &loading, &movie, &status, &statusTimer, &tree};
        page = std::make_unique<UploadPage>(widgets, UploadAccount{"70001", "70001", "key", Transport::Oss, false},
                                            infoFile, [] { return qMakePair(QStringLiteral("1"), QStringLiteral("默认分类")); });
        page->scheduler().setWorkerFactory(noWorkers);
        window.show();
    }
};

// Runs `work` with the probe on and waits until the page is idle again.
void measure(const char *what, Page &page, const std::function<void()> &work)
{
    StallProbe probe;
    QElapsedTimer total;
    const double before = residentMiB();
    total.start();
    probe.start();
    work();
    while (page.page->isBusy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    probe.stop();
    const UploadScheduler &scheduler = page.page->scheduler();
    std::printf("%s: %lld ms total, longest stall %lld ms, rows %d, queued %d, memory +%.1f MiB\n", what,
                static_cast<long long>(total.elapsed()), static_cast<long long>(probe.longest),
                static_cast<int>(scheduler.rows().size()), scheduler.queuedCount(), residentMiB() - before);
    std::printf("RATIO %s_longest_stall_over_100ms %.2f\n", what, probe.longest / 100.0);
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TAVIX_SERVICE_URL", "http://127.0.0.1:9");
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QTemporaryDir dir;

    QStringList paths;
    for (int i = 0; i < addedFiles; ++i) {
        QFile file(dir.filePath(QStringLiteral("video%1.mp4").arg(i)));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::number(i));
        file.resize(addedFileSize);
        paths << file.fileName();
    }
    {
        Page page(dir.filePath(QStringLiteral("added.json")));
        page.page->loadUploadData();
        measure("add_1000_files", page, [&] { page.page->addUploadTask(paths); });
    }

    // A saved list of 10,000 small files.
    std::vector<std::unique_ptr<UploadInfo>> tasks;
    QList<const UploadInfo *> saved;
    for (int i = 0; i < savedTasks; ++i) {
        auto task = std::make_unique<UploadInfo>();
        task->path = dir.filePath(QStringLiteral("saved%1.mp4").arg(i));
        QFile file(task->path);
        file.open(QIODevice::WriteOnly);
        file.write("x");
        task->vid = QStringLiteral("vid%1").arg(i);
        task->uploadType = 0;
        saved.append(task.get());
        tasks.push_back(std::move(task));
    }
    const QString infoFile = dir.filePath(QStringLiteral("uploadInfo.json"));
    UploadInfoStore::save(infoFile, saved, Transport::Oss);
    {
        Page page(infoFile);
        page.page->scheduler().setAutoStart(false);
        const double before = residentMiB();
        measure("load_10000_tasks", page, [&] { page.page->loadUploadData(); });
        std::printf("memory per task (200 rows with widgets, the rest queued): %.1f KiB\n",
                    (residentMiB() - before) * 1024 / savedTasks);
        // While uploads run the list is copied on the GUI thread and written by another; only the
        // save at exit writes on the GUI thread.
        UploadListWriter writer(infoFile, Transport::Oss);
        QSignalSpy written(&writer, &UploadListWriter::written);
        QElapsedTimer save;
        save.start();
        writer.writeInBackground(page.page->scheduler().tasks());
        const qint64 copyMs = save.elapsed();
        written.wait(60000);
        const qint64 backgroundMs = save.elapsed();
        save.restart();
        writer.writeNow(page.page->scheduler().tasks());
        std::printf("10000 tasks: copied for a background write in %lld ms (written after %lld ms); "
                    "written at exit in %lld ms\n",
                    static_cast<long long>(copyMs), static_cast<long long>(backgroundMs),
                    static_cast<long long>(save.elapsed()));
    }
    return 0;
}
