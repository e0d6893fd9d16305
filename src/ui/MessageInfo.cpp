#include "ui/MessageInfo.h"

#include "ui/CustomTitle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton *messageButton(const QString &objectName, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setFixedWidth(120);
    button->setMinimumHeight(32);
    return button;
}

} // namespace

MessageInfo::MessageInfo(QWidget *parent, QString title, QString text, QString okText, QString cancelText)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      text(std::move(text)), cancelText(std::move(cancelText)), titleBar(new CustomTitle(this))
{
    setObjectName(QStringLiteral("MessageInfo"));
    resize(340, 240);
    titleBar->setTitleText(title);
    titleBar->setMaximumHeight(46);

    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("messageFrame"));
    auto *messageLbl = new QLabel(this->text, frame);
    messageLbl->setObjectName(QStringLiteral("messageLbl"));
    messageLbl->setAlignment(Qt::AlignCenter);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton *okButton = messageButton(QStringLiteral("addBtn"), okText, frame);
    connect(okButton, &QPushButton::clicked, this, &MessageInfo::okBtnClickedSlot);
    buttons->addWidget(okButton);
    if (!this->cancelText.isEmpty()) {
        QPushButton *cancelButton = messageButton(QStringLiteral("cancelBtn"), this->cancelText, frame);
        connect(cancelButton, &QPushButton::clicked, this, &MessageInfo::cancelClickedSlot);
        buttons->addWidget(cancelButton);
    }
    buttons->addStretch();

    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(40, 20, 40, 0);
    frameLayout->setSpacing(30);
    frameLayout->addWidget(messageLbl);
    frameLayout->addLayout(buttons);

    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(10, 0, 10, 40);
    outer->addWidget(titleBar);
    outer->addWidget(frame);
}

void MessageInfo::okBtnClickedSlot()
{
    if (cancelText.isEmpty())
        close();
    else
        accept();
}

void MessageInfo::cancelClickedSlot()
{
    close();
}
