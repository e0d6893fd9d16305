#pragma once

#include "ui/PromptDialog.h"

#include <QTimer>
#include <chrono>

class QLabel;

// Counts down before the automatic power-off. exec() is Accepted when the count reaches zero or
// "立即关机" is pressed; "取消" or closing the dialog rejects. The caller saves and powers off.
class shutDownDialog : public PromptDialog {
    Q_OBJECT
public:
    // `tick` is one second of the countdown; tests shorten it.
    explicit shutDownDialog(QWidget *parent, std::chrono::milliseconds tick = std::chrono::seconds(1));

private slots:
    void on_shutDownBtn_clicked();
    void on_cancelBtn_clicked();
    void timeoutSlot();

private:
    void showRemainingSeconds();

    QLabel *messageLbl;
    QTimer timer;
    int remainingSeconds = 60;
};
