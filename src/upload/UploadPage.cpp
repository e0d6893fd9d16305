/*
 * Binds the main window's upload widgets to an UploadScheduler, an UploadIntake and an
 * UploadListWriter, all owned here. At start-up loadUploadData reads the saved list on a reader
 * thread. restoreReadList hands the tasks to the intake, and listRead is set only once the list is
 * back; every save checks that flag. Changes from the scheduler and the intake are merged by
 * saveSoon into one background write. The one-second status tick also writes every
 * snapshotIntervalMs while links run, and saveUploadData and checkpointUploadData write at once.
 * Picked or dropped files go through addUploadTask to the intake with the chosen category.
 */
#include "upload/UploadPage.h"

#include "category/CategoryTree.h"
#include "ui/MessageInfo.h"
#include "upload/RowText.h"
#include "upload/UploadInfo.h"
#include "upload/UploadInfoStore.h"
#include "upload/UploadIntake.h"
#include "upload/UploadListWriter.h"
#include "upload/UploadRow.h"
#include "upload/UploadScheduler.h"
#include "upload/UploadWidget.h"
#include "upload/VideoFiles.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QMovie>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QThread>
#include <QTimer>

namespace {

constexpr int uploadPageIndex = 0;
constexpr int settingsPageIndex = 4;

// Setting a dynamic property alone does not restyle a widget. Unpolish and polish make the style
// sheet match selectors on the new "status" value again.
void repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

// The members are built in declaration order. workerFactory exists before listScheduler takes it,
// and listScheduler exists before the intake takes a reference to it.
UploadPage::UploadPage(const UploadPageWidgets &widgets, const UploadAccount &account, QString infoFile,
                       std::function<QPair<QString, QString>()> category, QObject *parent)
    : QObject(parent), ui(widgets), transport(account.transport), uploadInfoFile(std::move(infoFile)),
      selectedCategory(std::move(category)),
      listScheduler(std::make_unique<UploadScheduler>(account, workerFactory, static_cast<UploadPrompter &>(*this))),
      intake(std::make_unique<UploadIntake>(*listScheduler)),
      writer(std::make_unique<UploadListWriter>(uploadInfoFile, transport))
{
    connect(listScheduler.get(), &UploadScheduler::rowAdded, this, &UploadPage::addRowWidget);
    connect(listScheduler.get(), &UploadScheduler::rowRemoved, this, &UploadPage::removeRowWidget);
    connect(listScheduler.get(), &UploadScheduler::allStartChanged, this, &UploadPage::showAllStart);
    connect(listScheduler.get(), &UploadScheduler::statusLineReset, this,
            [this] { showStatusLine(RowText::resetStatusLine()); });
    connect(listScheduler.get(), &UploadScheduler::tasksChanged, this, &UploadPage::saveSoon);
    connect(intake.get(), &UploadIntake::busyChanged, this, &UploadPage::showBusy);
    connect(intake.get(), &UploadIntake::filesAdded, this, &UploadPage::saveSoon);
    // restoredEntries is set in restoreReadList before addRestored, so it holds the count by the
    // time restored fires.
    connect(intake.get(), &UploadIntake::restored, this, [this] { finishLoading(restoredEntries); });

    connect(ui.uploadVideoBtn, &QPushButton::clicked, this, &UploadPage::on_uploadVideoBtn_clicked);
    connect(ui.allStartBtn, &QPushButton::clicked, listScheduler.get(), &UploadScheduler::startOrPauseAll);
    connect(ui.clearListBtn, &QPushButton::clicked, listScheduler.get(), &UploadScheduler::clearList);
    connect(ui.settingTipBtn, &QPushButton::clicked, this, [this] {
        ui.pages->setCurrentIndex(settingsPageIndex);
        ui.navigation->setCurrentRow(settingsPageIndex);
    });
    ui.statusTimer->setInterval(1000);
    connect(ui.statusTimer, &QTimer::timeout, this, &UploadPage::totalTimeoutSlot);
    ui.statusLabel->setTextFormat(Qt::RichText);
    showStatusLine(RowText::resetStatusLine());
    setLuping(account.luping);
    ui.window->setAcceptDrops(true);
    // The event filter handles the drag and drop events; setAcceptDrops is what lets them reach
    // the window at all.
    ui.window->installEventFilter(this);
}

// writeList here only starts a background thread. The writer is destroyed after this body, and its
// destructor waits for that thread.
UploadPage::~UploadPage()
{
    // Only local files are read; it ends soon.
    if (reader)
        reader->wait();
    // A program that ends without the final save still leaves the last change on disk.
    if (saveQueued)
        writeList();
}

bool UploadPage::isBusy() const { return listScheduler->isIntakeBusy(); }

// Clearing, closing and logging out wait while the saved list is read or tasks come in.
void UploadPage::updateBusy()
{
    // reader stays set after the list is read, so listRead is what ends the reading part of this
    // condition.
    listScheduler->setIntakeBusy((reader && !listRead) || intake->isBusy());
}

void UploadPage::setLuping(bool on)
{
    listScheduler->setLuping(on);
    ui.settingTipTextBtn->setText(on ? QStringLiteral("已开启“视频课件优化处理”功能，")
                                     : QStringLiteral("未开启“视频课件优化处理”功能，"));
}

void UploadPage::loadUploadData()
{
    showStatusLine(RowText::resetStatusLine());
    listScheduler->resetLinks();
    // Reading and checking a long list takes a while; the window answers meanwhile but refuses to
    // close or clear until the list is back.
    reader.reset(QThread::create([this] { readList = UploadInfoStore::load(uploadInfoFile, transport); }));
    updateBusy();
    // Queued, so restoreReadList runs on the GUI thread.
    connect(reader.get(), &QThread::finished, this, &UploadPage::restoreReadList, Qt::QueuedConnection);
    reader->start();
}

void UploadPage::restoreReadList()
{
    reader->wait();
    LoadedUploads loaded = std::move(readList);
    // An empty list skips the intake and finishes here. The reset status line stays, and
    // entriesRead is not shown.
    if (loaded.tasks.empty()) {
        listRead = true;
        updateBusy();
        updateListVisibility();
        ui.statusTimer->start();
        return;
    }
    restoredEntries = loaded.entriesRead;
    intake->addRestored(std::move(loaded.tasks));
}

void UploadPage::finishLoading(int entriesRead)
{
    // The running count starts at 0, and the number of entries read goes in the status line's
    // waiting place.
    showStatusLine(RowText::statusLine(0, entriesRead, QStringLiteral("未知"), RowText::totalSpeed(0)));
    listRead = true;
    updateBusy();
    ui.statusTimer->start();
}

void UploadPage::saveUploadData()
{
    // Before the list is read, tasks() is empty or partial, and writing it would replace the saved
    // file.
    if (!listRead)
        return;
    // Workers are frozen first, so the snapshot taken next is the one that stays on disk.
    listScheduler->freezeWorkersForSave();
    checkpointUploadData();
    // Transfers aborted by the exit may still reset a task in memory; the file keeps what was saved.
    finalSaveDone = true;
}

void UploadPage::checkpointUploadData()
{
    if (!listRead)
        return;
    // This does not set finalSaveDone, so background saves go on after this checkpoint.
    writer->writeNow(listScheduler->tasks());
    sinceSave.restart();
}

void UploadPage::stopAllWorkers() { listScheduler->stopAllWorkers(); }

// Atomic, so a crash or a kill at any moment leaves the previous list or the new one.
void UploadPage::writeList()
{
    // A skipped write is not queued again here. The next saveSoon or status tick writes the list.
    if (!listRead || finalSaveDone || intake->isBusy())
        return;
    writer->writeInBackground(listScheduler->tasks());
    sinceSave.restart();
}

void UploadPage::saveSoon()
{
    // Any number of changes in one pass of the event loop lead to one write. The zero-delay timer
    // runs after the events already waiting.
    if (saveQueued)
        return;
    saveQueued = true;
    QTimer::singleShot(0, this, [this] {
        saveQueued = false;
        writeList();
    });
}

void UploadPage::totalTimeoutSlot()
{
    // The status line changes only when recount gives a status; otherwise the old text stays.
    const std::optional<ListStatus> status = listScheduler->recount();
    if (status) {
        const int running = listScheduler->currentLinks();
        showStatusLine(RowText::statusLine(running, status->waiting,
                                           RowText::networkWord(status->totalSpeedKBps, running),
                                           RowText::totalSpeed(status->totalSpeedKBps)));
    }
    // Resume states move on while uploads run; a crash then loses at most a few seconds of them.
    if (listScheduler->currentLinks() > 0 && (!sinceSave.isValid() || sinceSave.elapsed() >= snapshotIntervalMs))
        writeList();
}

void UploadPage::showStatusLine(const QString &text) { ui.statusLabel->setText(text); }

void UploadPage::addRowWidget(UploadRow *row)
{
    // Giving the item ui.list as parent adds it to the list. items keeps it so removeRowWidget can
    // find it.
    auto *item = new QListWidgetItem(ui.list);
    auto *widget = new UploadWidget(row);
    item->setSizeHint(QSize(widget->width(), UploadWidget::rowHeight));
    ui.list->setItemWidget(item, widget);
    items.insert(row, item);
    updateListVisibility();
}

void UploadPage::removeRowWidget(UploadRow *row)
{
    // take also removes the entry, so a second removal of the same row finds nothing and returns.
    QListWidgetItem *item = items.take(row);
    if (!item)
        return;
    // The widget points at the row, which is deleted right after this; the widget must go first.
    QWidget *widget = ui.list->itemWidget(item);
    ui.list->removeItemWidget(item);
    delete widget;
    delete item;
    updateListVisibility();
}

void UploadPage::showAllStart(bool status)
{
    ui.allStartBtn->setProperty("status", status);
    ui.allStartBtn->setText(status ? QStringLiteral("全部开始") : QStringLiteral("全部暂停"));
    repolish(ui.allStartBtn);
}

void UploadPage::updateListVisibility()
{
    // The list also shows while the intake is busy, before its first row exists.
    const bool shown = !listScheduler->rows().isEmpty() || intake->isBusy();
    for (QWidget *widget : {static_cast<QWidget *>(ui.listFrame), static_cast<QWidget *>(ui.allStartBtn),
                            static_cast<QWidget *>(ui.clearListBtn)})
        widget->setVisible(shown);
}

void UploadPage::showBusy(bool busy)
{
    updateBusy();
    if (busy) {
        ui.loadingLabel->show();
        ui.loadingMovie->start();
    } else {
        ui.loadingMovie->stop();
        ui.loadingLabel->hide();
    }
    updateListVisibility();
}

bool UploadPage::categoryTreeIsEmpty() const { return ui.categoryTree->rowCount() == 0; }

void UploadPage::on_uploadVideoBtn_clicked()
{
    if (categoryTreeIsEmpty()) {
        inform(QStringLiteral("无法上传视频\r\n请检查网络或刷新目录"));
        return;
    }
    // lastUploadDir is empty before the first add, so the dialog then opens at the root.
    const QString startDir = intake->lastUploadDir().isEmpty() ? QDir::rootPath() : intake->lastUploadDir();
    const QStringList chosen =
        QFileDialog::getOpenFileNames(ui.window, QStringLiteral("Open File"), startDir, VideoFiles::dialogFilter());
    // A cancelled dialog gives an empty list, and addUploadTask returns on it.
    addUploadTask(VideoFiles::acceptedFiles(chosen));
}

void UploadPage::addUploadTask(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    // An empty id means no category is chosen. The tree's first item is used, with its id from
    // CataIdRole and its text as the name; an empty tree drops the files without a word.
    QPair<QString, QString> category = selectedCategory();
    if (category.first.isEmpty()) {
        if (categoryTreeIsEmpty())
            return;
        const QStandardItem *first = ui.categoryTree->item(0);
        category = {first->data(CataIdRole).toString(), first->text()};
    }
    intake->addFiles(paths, category.first, category.second);
}

bool UploadPage::insideDropArea(const QPoint &windowPosition) const
{
    // mapTo needs ui.window to be an ancestor of dropArea. For example, a 400x300 area at
    // (200,100) holds window points x 200..599, y 100..399.
    const QRect area(ui.dropArea->mapTo(ui.window, QPoint(0, 0)), ui.dropArea->size());
    return area.contains(windowPosition);
}

bool UploadPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != ui.window)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto *enter = static_cast<QDragEnterEvent *>(event);
        // Only an accepted DragEnter leads to the move and drop events that follow, so other pages
        // never receive drops.
        if (enter->mimeData()->hasFormat(QStringLiteral("text/uri-list")) && ui.pages->currentIndex() == uploadPageIndex)
            enter->acceptProposedAction();
        else
            enter->ignore();
        // Returning true keeps the window from handling the event again.
        return true;
    }
    case QEvent::DragMove: {
        auto *move = static_cast<QDragMoveEvent *>(event);
        if (insideDropArea(move->pos()))
            move->acceptProposedAction();
        else
            move->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (insideDropArea(drop->pos()))
            acceptDrop(drop);
        else
            drop->ignore();
        return true;
    }
    default:
        return false;
    }
}

void UploadPage::acceptDrop(QDropEvent *event)
{
    if (categoryTreeIsEmpty()) {
        event->ignore();
        inform(QStringLiteral("无法上传视频\r\n请检查网络或刷新目录"));
        return;
    }
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty()) {
        event->ignore();
        return;
    }
    QStringList paths;
    for (const QUrl &url : urls)
        paths.append(url.toLocalFile());
    event->acceptProposedAction();
    addUploadTask(VideoFiles::acceptedFiles(paths));
}

bool UploadPage::ask(const QString &text)
{
    MessageInfo box(ui.window, QStringLiteral("提示"), text, QStringLiteral("确定"), QStringLiteral("取消"));
    // openQuestion is a QPointer to this stack box, so it goes null once ask returns. A
    // closeQuestion made during exec's nested loop reaches the box; a later one does nothing.
    openQuestion = &box;
    return box.exec() == 1;
}

void UploadPage::inform(const QString &text)
{
    MessageInfo box(ui.window, QStringLiteral("提示"), text, QStringLiteral("确定"), QString());
    box.exec();
}

void UploadPage::closeQuestion()
{
    // With no box open, the pointer is null and nothing happens.
    if (openQuestion)
        openQuestion->reject();
}
