#include "settings/shutDownDialog.h"

#include "ui/CustomTitle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton *dialogButton(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setFixedWidth(120);
    button->setMinimumHeight(32);
    return button;
}

} // namespace

shutDownDialog::shutDownDialog(QWidget *parent, std::chrono::milliseconds tick)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      titleBar(new CustomTitle(this)), timer(this)
{
    setObjectName(QStringLiteral("shutDownDialog"));
    resize(340, 240);
    titleBar->setTitleText(QStringLiteral("提示"));
    titleBar->setMaximumHeight(46);

    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("shutDownFrame"));
    messageLbl = new QLabel(frame);
    messageLbl->setObjectName(QStringLiteral("shutDownLbl"));
    messageLbl->setAlignment(Qt::AlignCenter);
    showRemainingSeconds();

    QPushButton *shutDownBtn = dialogButton(QStringLiteral("addBtn"), QStringLiteral("立即关机"), frame);
    connect(shutDownBtn, &QPushButton::clicked, this, &shutDownDialog::on_shutDownBtn_clicked);
    QPushButton *cancelBtn = dialogButton(QStringLiteral("cancelBtn"), QStringLiteral("取消"), frame);
    connect(cancelBtn, &QPushButton::clicked, this, &shutDownDialog::on_cancelBtn_clicked);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(shutDownBtn);
    buttons->addWidget(cancelBtn);
    buttons->addStretch();

    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(10, 10, 10, 0);
    frameLayout->addWidget(messageLbl);
    frameLayout->addLayout(buttons);

    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(10, 0, 10, 30);
    outer->addWidget(titleBar);
    outer->addWidget(frame);

    connect(&timer, &QTimer::timeout, this, &shutDownDialog::timeoutSlot);
    timer.start(tick);
}

void shutDownDialog::showRemainingSeconds()
{
    messageLbl->setText(QStringLiteral("所有任务传输完成，即将自动关机\n如不取消将在%1秒后关机").arg(remainingSeconds));
}

void shutDownDialog::timeoutSlot()
{
    --remainingSeconds;
    showRemainingSeconds();
    if (remainingSeconds > 0)
        return;
    timer.stop();
    accept();
}

void shutDownDialog::on_shutDownBtn_clicked()
{
    timer.stop();
    accept();
}

void shutDownDialog::on_cancelBtn_clicked()
{
    timer.stop();
    close();
}
