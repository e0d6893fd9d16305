/*
 * Builds the row widgets of the video lists. The VideoRow constructor creates the shared labels
 * from a VideoInfo and keeps a copy of it. Each subclass constructor sets its widths and elided
 * texts, then calls `arrange` exactly once to lay the widgets out. The copy button's click is
 * forwarded as `copyCode`, and on search rows the category button's click as `openCata`.
 */
#include "library/VideoRows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>

namespace {

// Both lists cut titles to the same width, inside the 200-pixel name label.
constexpr int titleWidth = 180;
// This leaves room inside the 106-pixel category button.
constexpr int searchCataWidth = 96;

QLabel *plainLabel(QWidget *parent, const QString &text = QString())
{
    auto *label = new QLabel(parent);
    // Plain text format keeps service text from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    label->setText(text);
    return label;
}

// Tool tips take markup whenever a text looks like it; a title must not.
QString plainToolTip(const QString &text)
{
    // This escapes the text into a rich-text paragraph, so a tool tip shows it literally.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

QString elided(const QWidget *widget, const QString &text, int width)
{
    // The style sheet sets the rows' font; measure in that font, not in the default one.
    widget->ensurePolished();
    return widget->fontMetrics().elidedText(text, Qt::ElideRight, width);
}

} // namespace

void setElidedText(QLabel *label, const QString &text, int width)
{
    // The label shows the cut text, and the tool tip keeps the full one.
    label->setText(elided(label, text, width));
    label->setToolTip(plainToolTip(text));
}

void setElidedText(QPushButton *button, const QString &text, int width)
{
    button->setText(elided(button, text, width));
    button->setToolTip(plainToolTip(text));
}

VideoRow::VideoRow(QWidget *parent, const VideoInfo &video)
    : QWidget(parent),
      thumbnailLbl(new QLabel(this)),
      videoNameLbl(plainLabel(this)),
      videoStatusLbl(plainLabel(this, videoStatusText(video.status))),
      videoDurationLbl(plainLabel(this, video.duration)),
      modifyTimeLbl(plainLabel(this, timeStampText(video.ptime))),
      playTimesLbl(plainLabel(this, video.times)),
      videoOperationBtn(new QPushButton(QStringLiteral("复制代码"), this)),
      info(video)
{
    // The thumbnail is scaled to fill a fixed 68 x 40 box.
    thumbnailLbl->setFixedSize(68, 40);
    thumbnailLbl->setScaledContents(true);
    videoNameLbl->setFixedWidth(200);
    modifyTimeLbl->setFixedWidth(120);
    // Signal-to-signal: a click re-emits `copyCode` with no arguments.
    connect(videoOperationBtn, &QPushButton::clicked, this, &VideoRow::copyCode);
}

void VideoRow::arrange(QWidget *extra)
{
    // Giving the row as parent installs the layout on it. A second call to `arrange` would try to
    // install another layout.
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    layout->addWidget(thumbnailLbl);
    layout->addWidget(videoNameLbl);
    if (extra)
        layout->addWidget(extra);
    // These widgets come in a fixed order after the optional extra.
    for (QWidget *widget : {static_cast<QWidget *>(videoStatusLbl), static_cast<QWidget *>(videoDurationLbl),
                            static_cast<QWidget *>(modifyTimeLbl), static_cast<QWidget *>(playTimesLbl),
                            static_cast<QWidget *>(videoOperationBtn)})
        layout->addWidget(widget);
}

ManagerWidget::ManagerWidget(QWidget *parent, const VideoInfo &video) : VideoRow(parent, video)
{
    setObjectName(QStringLiteral("ManagerWidget"));
    playTimesLbl->setFixedWidth(60);
    setElidedText(videoNameLbl, video.title, titleWidth);
    // A manage row has no extra column.
    arrange(nullptr);
}

SearchWidget::SearchWidget(QWidget *parent, const VideoInfo &video)
    : VideoRow(parent, video), cataBtn(new QPushButton(this))
{
    setObjectName(QStringLiteral("SearchWidget"));
    playTimesLbl->setFixedWidth(50);
    // 106 pixels leaves a 10-pixel margin around the 96-pixel category text.
    cataBtn->setFixedWidth(106);
    setElidedText(videoNameLbl, video.title, titleWidth);
    setElidedText(cataBtn, video.cataname, searchCataWidth);
    // The click is forwarded as `openCata`, without the category id.
    connect(cataBtn, &QPushButton::clicked, this, &SearchWidget::openCata);
    arrange(cataBtn);
}
