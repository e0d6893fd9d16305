/*
 * Holds the shared logic of a list page. `startRequest` runs one GetJsonThread under a WorkerOwner
 * and starts a single-shot limit. Either the answer (`receiveAnswer`) or the timeout
 * (`giveUpWaiting`) ends the request and goes through `showAnswer`, which rebuilds the rows or
 * reports the failure, then clears the loading state. Each row's copy signal reaches `copyCodeOf`,
 * which builds the embed code for the selected code type, puts it on the clipboard and stores it
 * with its title for `reviewCode`.
 */
#include "library/VideoListPage.h"

#include "api/GetJsonThread.h"
#include "api/ServiceConfig.h"
#include "library/CopyCodeDialog.h"
#include "library/ThumbnailLoader.h"
#include "library/VideoRows.h"
#include "ui/MessageInfo.h"

#include <QClipboard>
#include <QComboBox>
#include <QDebug>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMovie>
#include <QPointer>
#include <QPushButton>

namespace {

// A list of 100 videos is a few kilobytes; an answer this late comes from a server that hangs.
constexpr std::chrono::milliseconds defaultAnswerLimit{30000};
// Every row item gets this fixed height, whatever the row's own size hint says.
constexpr int rowHeight = 60;
constexpr int codeTitleWidth = 260;

} // namespace

void selectRowOf(QListWidget *list, const QWidget *row)
{
    // The search is linear. A widget that is not found leaves the selection unchanged.
    for (int i = 0; i < list->count(); ++i) {
        if (list->itemWidget(list->item(i)) == row) {
            list->setCurrentRow(i);
            return;
        }
    }
}

void informUser(QWidget *parent, const QString &text)
{
    // The notice is modal: the call returns only after the user closes it.
    MessageInfo(parent, QStringLiteral("提示"), text, QStringLiteral("确定"), QString()).exec();
}

VideoListPage::VideoListPage(QWidget *window, const ListPageWidgets &widgets, CodePage codePage,
                             ListFailureTexts texts, ListAccount account)
    : QObject(window), window(window), widgets(widgets), account(std::move(account)), codePage(codePage),
      texts(std::move(texts)), thumbnailLoader(new ThumbnailLoader(this))
{
    // The limit is single-shot, so each request times out at most once.
    answerLimit.setSingleShot(true);
    answerLimit.setInterval(defaultAnswerLimit);
    connect(&answerLimit, &QTimer::timeout, this, &VideoListPage::giveUpWaiting);
    widgets.codeTypes->addItems(codeTypeItems());
    widgets.codeTypes->setCurrentIndex(0);
    // The copy confirmation and the review button stay hidden until the first copy.
    widgets.copySuccess->hide();
    widgets.reviewCode->hide();
    connect(widgets.reviewCode, &QPushButton::clicked, this, &VideoListPage::reviewCode);
}

void VideoListPage::startRequest(const QString &url)
{
    // Ending the older request drops its answer, even one already queued, so it never shows.
    request.end();
    loading = true;
    widgets.loadingLabel->show();
    widgets.loadingMovie->start();
    auto *worker = new GetJsonThread(url);
    // The result is connected through the request's receiver, not through the page.
    connect(worker, &GetJsonThread::Result, request.receiver(), [this](const QString &body) { receiveAnswer(body); });
    // The limit runs from before the worker starts.
    answerLimit.start();
    request.start(worker);
}

void VideoListPage::receiveAnswer(const QString &body)
{
    // Stopping the timer first keeps `giveUpWaiting` from running after an answer has been shown.
    answerLimit.stop();
    // The request is ended before showing, so `requests()` is already idle while the answer is
    // shown.
    request.end();
    showAnswer(body);
}

void VideoListPage::giveUpWaiting()
{
    qWarning() << "VideoListPage--no list answer within" << answerLimit.interval() << "ms";
    request.end();
    // "error" is not JSON, so it takes the Failed path and its failure text.
    showAnswer(QStringLiteral("error"));
}

void VideoListPage::showAnswer(const QString &body)
{
    const VideoListAnswer answer = parseVideoList(body);
    if (answer.outcome == ListOutcome::Listed) {
        showVideos(answer.videos);
    } else {
        // The rows of the previous answer stay; only the frame that shows them goes.
        widgets.frame->hide();
        informUser(window, answer.outcome == ListOutcome::ClockRefused ? texts.clockRefused : texts.failed);
    }
    // The loading state is cleared on both the success and the failure path.
    widgets.loadingMovie->stop();
    widgets.loadingLabel->hide();
    loading = false;
}

void VideoListPage::showVideos(const QList<VideoInfo> &videos)
{
    // Downloads stop before `clear` destroys the labels they would fill.
    thumbnailLoader->cancelAll();
    widgets.list->clear();
    widgets.counter->setText(fileCountText(videos.size()));
    // An empty answer hides the frame, but the counter still shows 0.
    widgets.frame->setVisible(!videos.isEmpty());
    for (const VideoInfo &video : videos)
        addRow(video);
}

void VideoListPage::addRow(const VideoInfo &video)
{
    // Passing the list to the constructor appends the item to it.
    auto *item = new QListWidgetItem(widgets.list);
    VideoRow *row = makeRow(widgets.list->viewport(), video);
    widgets.list->setItemWidget(item, row);
    // The width comes from the row, the height from `rowHeight`.
    item->setSizeHint(QSize(row->sizeHint().width(), rowHeight));
    thumbnailLoader->load(row->thumbnailLbl, thumbnailUrl(ServiceConfig::imageUrl(), video.vid));
    // The queued connection runs the copy after the click has been handled. The QPointer covers a
    // row destroyed in between, for example by a newer answer clearing the list.
    connect(row, &VideoRow::copyCode, this, [this, sender = QPointer<VideoRow>(row)] {
        if (sender)
            copyCodeOf(sender);
    }, Qt::QueuedConnection);
}

void VideoListPage::copyCodeOf(VideoRow *row)
{
    const VideoInfo &video = row->video();
    // The title is cut to 260 pixels in the window's font for the code title.
    const QString shownTitle = window->fontMetrics().elidedText(video.title, Qt::ElideRight, codeTitleWidth);
    codeTitle = QStringLiteral("标题:%1\r\n%2").arg(shownTitle, video.vid);
    if (const auto built = embedCode(codePage, widgets.codeTypes->currentIndex(), video, ServiceConfig::playerHost()))
        code = *built;
    QClipboard *clipboard = QGuiApplication::clipboard();
    // The clipboard is cleared before the new text is set.
    clipboard->clear();
    clipboard->setText(code.text, QClipboard::Clipboard);
    // Selecting the row shows which video the copied code belongs to.
    selectRowOf(widgets.list, row);
    widgets.copySuccess->show();
    widgets.reviewCode->show();
}

void VideoListPage::reviewCode()
{
    // The dialog shows the code copied last, not the selected row. It is reachable only after a
    // copy, because the button is hidden until then.
    CopyCodeDialog dialog(window, code.typeName, codeTitle, code.text);
    dialog.exec();
}
