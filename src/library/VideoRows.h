#pragma once

#include "library/VideoList.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

// What the manage and search rows share: thumbnail, title, status, duration, time stamp, play count
// and the "复制代码" button. Every text from the service is shown as plain text.
class VideoRow : public QWidget {
    Q_OBJECT
public:
    const VideoInfo &video() const { return info; }

    QLabel *thumbnailLbl;
    QLabel *videoNameLbl;
    QLabel *videoStatusLbl;
    QLabel *videoDurationLbl;
    QLabel *modifyTimeLbl;
    QLabel *playTimesLbl;
    QPushButton *videoOperationBtn;

signals:
    void copyCode();

protected:
    VideoRow(QWidget *parent, const VideoInfo &video);
    // Places the shared widgets with `extra` (may be null) right after the title.
    void arrange(QWidget *extra);

private:
    VideoInfo info;
};

// One video of the manage page's list.
class ManagerWidget : public VideoRow {
    Q_OBJECT
public:
    ManagerWidget(QWidget *parent, const VideoInfo &video);
};

// One video of the search results, with its category as a button that opens it on the manage page.
class SearchWidget : public VideoRow {
    Q_OBJECT
public:
    SearchWidget(QWidget *parent, const VideoInfo &video);

    QPushButton *cataBtn;

signals:
    void openCata();
};

// Sets `text` cut with an ellipsis to `width` pixels, the whole text as a plain-text tool tip.
void setElidedText(QLabel *label, const QString &text, int width);
void setElidedText(QPushButton *button, const QString &text, int width);
