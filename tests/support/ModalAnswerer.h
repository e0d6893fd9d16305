#pragma once

#include "ui/MessageInfo.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>

// Answers every modal box that opens while it lives: MessageInfo boxes are recorded and answered
// with the named button; any other dialog is handed to `otherDialog` or closed.
class ModalAnswerer : public QObject {
public:
    explicit ModalAnswerer(QString button = QStringLiteral("addBtn"),
                           std::function<void(QWidget *)> otherDialog = nullptr)
        : button(std::move(button)), otherDialog(std::move(otherDialog))
    {
        connect(&timer, &QTimer::timeout, this, &ModalAnswerer::answer);
        timer.start(10);
    }

    QStringList messages;
    int otherDialogs = 0;

private:
    void answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == answered)
            return;
        answered = modal;
        if (qobject_cast<MessageInfo *>(modal)) {
            messages << modal->findChild<QLabel *>(QStringLiteral("messageLbl"))->text();
            modal->findChild<QPushButton *>(button)->click();
            return;
        }
        ++otherDialogs;
        if (otherDialog)
            otherDialog(modal);
        else
            modal->close();
    }

    QString button;
    std::function<void(QWidget *)> otherDialog;
    QTimer timer;
    QPointer<QWidget> answered;
};
