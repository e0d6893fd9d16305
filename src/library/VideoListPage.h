#pragma once

#include "api/WorkerOwner.h"
#include "library/EmbedCode.h"
#include "library/ListRequests.h"
#include "library/VideoList.h"

#include <QObject>
#include <QTimer>
#include <chrono>

class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QMovie;
class QPushButton;
class ThumbnailLoader;
class VideoRow;

// The widgets of the main window's form that one list page works with.
struct ListPageWidgets {
    QFrame *frame;
    QListWidget *list;
    QLabel *counter;
    QLabel *loadingLabel;
    QMovie *loadingMovie;
    QComboBox *codeTypes;
    QLabel *copySuccess;
    QPushButton *reviewCode;
};

// What a page says when its request fails.
struct ListFailureTexts {
    QString clockRefused;
    QString failed;
};

// The part the manage and search pages share: one request at a time with its loading animation,
// the rows of the answer with their thumbnails, the counter, and the embed code of a row. A request
// not answered within its time limit is ended and fails; a newer request supersedes one still out.
class VideoListPage : public QObject {
    Q_OBJECT
public:
    bool isLoading() const { return loading; }
    // Idle once the answer has arrived or its time has run out.
    const WorkerOwner &requests() const { return request; }
    void setAnswerLimit(std::chrono::milliseconds limit) { answerLimit.setInterval(limit); }
    ThumbnailLoader &thumbnails() { return *thumbnailLoader; }
    // The last code copied on this page and its "标题:" text, empty before the first copy.
    const EmbedCode &lastCode() const { return code; }
    const QString &lastCodeTitle() const { return codeTitle; }

protected:
    VideoListPage(QWidget *window, const ListPageWidgets &widgets, CodePage codePage, ListFailureTexts texts,
                  ListAccount account);

    void startRequest(const QString &url);
    // A row of this page for `video`, with the page's own signals connected.
    virtual VideoRow *makeRow(QWidget *parent, const VideoInfo &video) = 0;

    QWidget *const window;
    const ListPageWidgets widgets;
    const ListAccount account;

private:
    void receiveAnswer(const QString &body);
    void giveUpWaiting();
    void showAnswer(const QString &body);
    void showVideos(const QList<VideoInfo> &videos);
    void addRow(const VideoInfo &video);
    void copyCodeOf(VideoRow *row);
    void reviewCode();

    const CodePage codePage;
    const ListFailureTexts texts;
    WorkerOwner request;
    QTimer answerLimit;
    ThumbnailLoader *thumbnailLoader;
    bool loading = false;
    EmbedCode code;
    QString codeTitle;
};

// Selects the item whose widget is `row` in `list`.
void selectRowOf(QListWidget *list, const QWidget *row);

// The program's one-button notice.
void informUser(QWidget *parent, const QString &text);
